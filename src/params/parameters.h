// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every parameter a player can set, once: its identifier (the settings key, the plugin's port
// symbol, the command line's flag without "--" and with '-' for '_'), the catalogue key of its
// display name, its kind, range, default, step and unit, where its value lives and whether the
// plugin has a port for it. The panel, the settings, the renderer's and the program's command
// lines, the dialog and the plugin all loop over this table; the plugin's .ttl is checked
// against it.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace params {

enum class Kind : unsigned char {
    Continuous,  // any value in the range, by `step`
    Integer,     // whole numbers in the range
    Enumeration, // whole numbers from 0, each named by its label
    Toggle,      // 0 or 1
};

enum class Home : unsigned char {
    Panel, // ui::PanelValues: the panel's controls
    Sound, // engine::SoundOptions: the sound, what a patch keeps; the core hears it by CoreEvent
    Run,   // chosen for one run or one plugin instance and kept nowhere
};

struct Parameter {
    std::string_view id;    // lower_case: settings key, port symbol, flag name
    std::string_view msgid; // the display name's catalogue key
    double min = 0;
    double max = 1;
    double def = 0;
    double step = 0.01;    // the smallest change a control makes
    std::string_view unit; // "ms", "semitones" or empty
    Kind kind = Kind::Continuous;
    Home home = Home::Panel;
    bool port = false; // the plugin has a control port for it (the presets: one toggle each)
    // An enumeration's words for 0, 1, …, as the command line and the settings spell them.
    std::span<const std::string_view> labels{};
    // One line on what it does, for the command line's help.
    std::string_view help{};

    constexpr bool Contains(double v) const { return v >= min && v <= max; }
    constexpr bool Discrete() const { return kind != Kind::Continuous; }
};

inline constexpr std::string_view LevelLabels[] = {"fixed", "auto"};
inline constexpr std::string_view EnvelopeLabels[] = {"rectified", "smooth"};

// The panel's.
inline constexpr Parameter Volume{"volume", "Volume",         0,           1,   0.7, 0.01,
                                  "",       Kind::Continuous, Home::Panel, true};
inline constexpr Parameter VoiceMix{"voice_mix", "Voice Mix",      0,           1,   0, 0.01,
                                    "",          Kind::Continuous, Home::Panel, true};
inline constexpr Parameter MicGain{"mic_gain", "Mic Gain", 0, 2, 1, 0.01, ""};
// Where the voice arrives as its own input (the renderer, the plugin), the gain on it reaches
// further than the panel's slider, and the voice is what the player came for: fully vocoded.
inline constexpr Parameter VoiceGain{"voice_gain",     "Voice gain", 0,   4, MicGain.def, 0.01, "",
                                     Kind::Continuous, Home::Run,    true};
inline constexpr double VocodedVoiceMix = VoiceMix.max;
inline constexpr Parameter Bands{"bands", "Bands",       4,           32,  16, 1,
                                 "",      Kind::Integer, Home::Panel, true};
inline constexpr Parameter BaseOctave{"base_octave", "Octave", 0, 8, 4, 1, "", Kind::Integer};
// Bit i switches on carrier::PresetNames()[i]; the first preset alone by default.
inline constexpr Parameter Presets{"presets", "Presets",     1,           63,  1, 1,
                                   "",        Kind::Integer, Home::Panel, true};

// The band counts the panel offers and the core prepares.
inline constexpr std::array<int, 4> BandCounts{4, 8, 16, 32};

// The sound options (engine::SoundOptions); each default is the instrument's own sound.
inline constexpr Parameter Attack{
    "attack",
    "Note attack",
    0,
    100,
    0,
    1,
    "ms",
    Kind::Continuous,
    Home::Sound,
    true,
    {},
    "notes rise over this time, and the voices' shared scale glides over it when a chord "
    "gains or loses a note"};
inline constexpr Parameter FollowAttack{"follow_attack",
                                        "Follow attack",
                                        0.1,
                                        1000,
                                        5,
                                        0.1,
                                        "ms",
                                        Kind::Continuous,
                                        Home::Sound,
                                        true,
                                        {},
                                        "the envelope followers' attack"};
inline constexpr Parameter FollowRelease{"follow_release",
                                         "Follow release",
                                         0.1,
                                         1000,
                                         20,
                                         0.1,
                                         "ms",
                                         Kind::Continuous,
                                         Home::Sound,
                                         true,
                                         {},
                                         "the envelope followers' release"};
inline constexpr Parameter Level{
    "level",
    "Automatic level",
    0,
    1,
    0,
    1,
    "",
    Kind::Enumeration,
    Home::Sound,
    true,
    LevelLabels,
    "auto: the vocoded part's gain made up for the band count and the bands' "
    "response; fixed: none"};
inline constexpr Parameter Unvoiced{
    "unvoiced",  "Unvoiced", 0,  1,
    0,           0.01,       "", Kind::Continuous,
    Home::Sound, true,       {}, "passes the voice above 5 kHz (sibilants, breath) by this much"};
inline constexpr Parameter Formant{"formant",   "Formant shift",
                                   -12,         12,
                                   0,           0.1,
                                   "semitones", Kind::Continuous,
                                   Home::Sound, true,
                                   {},          "synthesis bands shifted by this many semitones"};
// Not a sound of its own: the base the other sound options change (engine::SoundOptions::Clarity).
inline constexpr Parameter Clarity{"clarity", "Clarity",    0,         1,   0, 1,
                                   "",        Kind::Toggle, Home::Run, true};
inline constexpr Parameter BandStages{
    "band_stages",
    "Band stages",
    1,
    3,
    1,
    1,
    "",
    Kind::Integer,
    Home::Sound,
    true,
    {},
    "each band's filters run this many times in series: steeper bands that hear less of their "
    "neighbours"};
inline constexpr Parameter Envelope{
    "envelope",
    "Smooth envelope",
    0,
    1,
    0,
    1,
    "",
    Kind::Enumeration,
    Home::Sound,
    true,
    EnvelopeLabels,
    "smooth: each band's level read from its filter's quadrature states, without "
    "ripple; rectified: from its output"};

// The table, in the order of the plugin's ports.
inline constexpr std::array<const Parameter*, 16> All{
    &Volume,  &VoiceMix, &MicGain,      &VoiceGain,     &Bands, &BaseOctave,
    &Presets, &Attack,   &FollowAttack, &FollowRelease, &Level, &Unvoiced,
    &Formant, &Clarity,  &BandStages,   &Envelope};

// How many rows live in `home`.
constexpr std::size_t CountIn(Home home) {
    std::size_t n = 0;
    for (const Parameter* p : All)
        n += p->home == home;
    return n;
}

// The rows that live in `home`, in the table's order.
template <Home H> constexpr std::array<const Parameter*, CountIn(H)> RowsIn() {
    std::array<const Parameter*, CountIn(H)> rows{};
    std::size_t n = 0;
    for (const Parameter* p : All)
        if (p->home == H)
            rows[n++] = p;
    return rows;
}

// The sound options' rows: what a patch keeps.
inline constexpr auto SoundRows = RowsIn<Home::Sound>();

constexpr bool Consistent() {
    for (const Parameter* p : All) {
        if (p->id.empty() || p->msgid.empty() || !(p->min < p->max) || !p->Contains(p->def) ||
            !(p->step > 0))
            return false;
        const bool whole = p->min == double(long(p->min)) && p->max == double(long(p->max)) &&
                           p->def == double(long(p->def));
        if (p->Discrete() && (!whole || p->step != 1))
            return false;
        if (p->kind == Kind::Toggle && (p->min != 0 || p->max != 1))
            return false;
        if ((p->kind == Kind::Enumeration) !=
            (!p->labels.empty() && p->min == 0 && p->max == double(p->labels.size() - 1)))
            return false;
        if (p->home == Home::Sound && p->help.empty())
            return false;
        for (const Parameter* q : All)
            if (q != p && q->id == p->id)
                return false;
    }
    for (int n : BandCounts)
        if (!Bands.Contains(n))
            return false;
    return true;
}
static_assert(Consistent(), "a parameter row contradicts itself or another row");
// The followers' two times share one range (--follow A,R reads both against it).
static_assert(FollowAttack.min == FollowRelease.min && FollowAttack.max == FollowRelease.max);

} // namespace params
