// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every parameter a player can set, once: its identifier (the settings key, the plugin's port
// symbol, the command line's flag without "--"), the catalogue key of its display name, its
// range, default, step and unit. The panel, the settings, the renderer's and the program's
// command lines and the plugin all read these; the plugin's .ttl is checked against them.

#include <array>
#include <string_view>

namespace params {

struct Parameter {
    std::string_view id;    // lower_case: settings key, port symbol, flag name
    std::string_view msgid; // the display name's catalogue key
    double min = 0;
    double max = 1;
    double def = 0;
    double step = 0.01;    // the smallest change a control makes
    std::string_view unit; // "ms", "semitones" or empty

    constexpr bool Contains(double v) const { return v >= min && v <= max; }
};

// The panel's.
inline constexpr Parameter Volume{"volume", "Volume", 0, 1, 0.7, 0.01, ""};
inline constexpr Parameter VoiceMix{"voice_mix", "Voice Mix", 0, 1, 0, 0.01, ""};
inline constexpr Parameter MicGain{"mic_gain", "Mic Gain", 0, 2, 1, 0.01, ""};
inline constexpr Parameter Bands{"bands", "Bands", 4, 32, 16, 1, ""};
inline constexpr Parameter BaseOctave{"base_octave", "Octave", 0, 8, 4, 1, ""};
// 0: the home row and the row above alternate semitone by semitone; 1: musical typing.
inline constexpr Parameter KeyLayout{"key_layout", "Keyboard layout", 0, 1, 0, 1, ""};
// Bit i switches on carrier::PresetNames()[i]; the first preset alone by default.
inline constexpr Parameter Presets{"presets", "Presets", 1, 63, 1, 1, ""};

// The band counts the panel offers and the core prepares.
inline constexpr std::array<int, 4> BandCounts{4, 8, 16, 32};

// Where the voice arrives as its own input (the renderer, the plugin), the gain on it reaches
// further than the panel's slider, and the voice is what the player came for: fully vocoded.
inline constexpr Parameter VoiceGain{"voice_gain", "Voice gain", 0, 4, MicGain.def, 0.01, ""};
inline constexpr double VocodedVoiceMix = VoiceMix.max;

// The sound options (engine::SoundOptions); each default is the instrument's own sound.
inline constexpr Parameter Attack{"attack", "Note attack", 0, 100, 0, 1, "ms"};
inline constexpr Parameter FollowAttack{"follow_attack", "Follow attack", 0.1, 1000, 5, 0.1, "ms"};
inline constexpr Parameter FollowRelease{
    "follow_release", "Follow release", 0.1, 1000, 20, 0.1, "ms"};
inline constexpr Parameter Level{"level", "Automatic level", 0, 1, 0, 1, ""}; // 1: auto
inline constexpr Parameter Unvoiced{"unvoiced", "Unvoiced", 0, 1, 0, 0.01, ""};
inline constexpr Parameter Formant{"formant", "Formant shift", -12, 12, 0, 0.1, "semitones"};
inline constexpr Parameter Clarity{"clarity", "Clarity", 0, 1, 0, 1, ""};
inline constexpr Parameter BandStages{"band_stages", "Band stages", 1, 3, 1, 1, ""};
inline constexpr Parameter Envelope{"envelope", "Smooth envelope", 0, 1, 0, 1, ""}; // 1: smooth
// The voice's noise gate: its threshold, off at the lowest value.
inline constexpr Parameter Gate{"gate", "Gate", -80, 0, -80, 1, "dBFS"};
inline constexpr Parameter VoiceHighpass{"voice_highpass", "Voice high-pass", 0, 1, 0, 1, ""};

// Played, not kept: the band envelopes hold while it is on.
inline constexpr Parameter Freeze{"freeze", "Freeze", 0, 1, 0, 1, ""};

inline constexpr std::array<const Parameter*, 20> All{
    &Volume,    &VoiceMix,   &MicGain,      &Bands,         &BaseOctave,    &KeyLayout, &Presets,
    &VoiceGain, &Attack,     &FollowAttack, &FollowRelease, &Level,         &Unvoiced,  &Formant,
    &Clarity,   &BandStages, &Envelope,     &Gate,          &VoiceHighpass, &Freeze};

constexpr bool Consistent() {
    for (const Parameter* p : All)
        if (p->id.empty() || p->msgid.empty() || !(p->min < p->max) || !p->Contains(p->def) ||
            !(p->step > 0))
            return false;
    for (int n : BandCounts)
        if (!Bands.Contains(n))
            return false;
    return true;
}
static_assert(Consistent(), "a parameter's default lies outside its range");
// The followers' two times share one range (--follow A,R reads both against it).
static_assert(FollowAttack.min == FollowRelease.min && FollowAttack.max == FollowRelease.max);

} // namespace params
