// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every parameter a player can set, once: its identifier (the settings key, the plugin's port
// symbol, the command line's flag without "--" and with '-' for '_'), the catalogue key of its
// display name, its kind, range, default, step and unit, where its value lives and whether the
// plugin has a port for it. The panel, the settings, the renderer's and the program's command
// lines, the dialog and the plugin all loop over this table; the plugin's .ttl is checked
// against it.

#include <algorithm>
#include <array>
#include <cmath>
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
    std::string_view id{};    // lower_case: settings key, port symbol, flag name
    std::string_view msgid{}; // the display name's catalogue key
    double min = 0;
    double max = 1;
    double def = 0;
    double step = 0.01;      // the smallest change a control makes
    std::string_view unit{}; // "ms", "semitones", "cents", "Hz", "dBFS" or empty
    Kind kind = Kind::Continuous;
    Home home = Home::Panel;
    bool port = false; // the plugin has a control port for it (the presets: one toggle each)
    // An enumeration's words for 0, 1, …, as the command line and the settings spell them.
    std::span<const std::string_view> labels{};
    // One line on what it does, for the command line's help.
    std::string_view help{};

    constexpr bool Contains(double v) const { return v >= min && v <= max; }
    // What a control reads from any value: the default for one that is not finite, else the
    // value within the range.
    double Within(double v) const { return std::isfinite(v) ? std::clamp(v, min, max) : def; }
    constexpr bool Discrete() const { return kind != Kind::Continuous; }
};

inline constexpr std::string_view LevelLabels[] = {"fixed", "auto"};
inline constexpr std::string_view EnvelopeLabels[] = {"rectified", "smooth"};
inline constexpr std::string_view SwitchLabels[] = {"off", "on"};

// The panel's.
inline constexpr Parameter Volume{
    .id = "volume", .msgid = "Volume", .max = 1, .def = 0.7, .port = true};
inline constexpr Parameter VoiceMix{
    .id = "voice_mix", .msgid = "Voice Mix", .max = 1, .def = 0, .port = true};
inline constexpr Parameter MicGain{.id = "mic_gain", .msgid = "Mic Gain", .max = 2, .def = 1};
// Where the voice arrives as its own input (the renderer, the plugin), the gain on it reaches
// further than the panel's slider, and the voice is what the player came for: fully vocoded.
inline constexpr Parameter VoiceGain{.id = "voice_gain",
                                     .msgid = "Voice gain",
                                     .max = 4,
                                     .def = MicGain.def,
                                     .home = Home::Run,
                                     .port = true};
inline constexpr double VocodedVoiceMix = VoiceMix.max;
inline constexpr Parameter Bands{.id = "bands",
                                 .msgid = "Bands",
                                 .min = 4,
                                 .max = 32,
                                 .def = 16,
                                 .step = 1,
                                 .kind = Kind::Integer,
                                 .port = true};
inline constexpr Parameter BaseOctave{
    .id = "base_octave", .msgid = "Octave", .max = 8, .def = 4, .step = 1, .kind = Kind::Integer};
// 0: the home row and the row above alternate semitone by semitone; 1: musical typing.
inline constexpr Parameter KeyLayout{
    .id = "key_layout", .msgid = "Keyboard layout", .max = 1, .step = 1, .kind = Kind::Integer};
// Bit i switches on carrier::PresetNames()[i]; the first preset alone by default.
inline constexpr Parameter Presets{.id = "presets",
                                   .msgid = "Presets",
                                   .min = 1,
                                   .max = 63,
                                   .def = 1,
                                   .step = 1,
                                   .kind = Kind::Integer,
                                   .port = true};

// The band counts the panel offers and the core prepares.
inline constexpr std::array<int, 4> BandCounts{4, 8, 16, 32};

// The index of the count in `counts` nearest to `value`, the first one on a tie (the smaller,
// for counts in rising order); 0 for none or NaN.
constexpr std::size_t NearestIndex(std::span<const int> counts, double value) {
    auto distance = [value](int count) { return count < value ? value - count : count - value; };
    std::size_t best = 0;
    for (std::size_t i = 1; i < counts.size(); ++i)
        if (distance(counts[i]) < distance(counts[best]))
            best = i;
    return best;
}

// The sound options (engine::SoundOptions); each default is the instrument's own sound.
inline constexpr Parameter Attack{
    .id = "attack",
    .msgid = "Note attack",
    .max = 100,
    .step = 1,
    .unit = "ms",
    .home = Home::Sound,
    .port = true,
    .help = "notes rise over this time, and the voices' shared scale glides over it when a "
            "chord gains or loses a note"};
inline constexpr Parameter FollowAttack{.id = "follow_attack",
                                        .msgid = "Follow attack",
                                        .min = 0.1,
                                        .max = 1000,
                                        .def = 5,
                                        .step = 0.1,
                                        .unit = "ms",
                                        .home = Home::Sound,
                                        .port = true,
                                        .help = "the envelope followers' attack"};
inline constexpr Parameter FollowRelease{.id = "follow_release",
                                         .msgid = "Follow release",
                                         .min = 0.1,
                                         .max = 1000,
                                         .def = 20,
                                         .step = 0.1,
                                         .unit = "ms",
                                         .home = Home::Sound,
                                         .port = true,
                                         .help = "the envelope followers' release"};
inline constexpr Parameter Level{
    .id = "level",
    .msgid = "Automatic level",
    .step = 1,
    .kind = Kind::Enumeration,
    .home = Home::Sound,
    .port = true,
    .labels = LevelLabels,
    .help = "auto: the vocoded part's gain made up for the band count and the bands' response, "
            "with a soft limit; fixed: none"};
inline constexpr Parameter Unvoiced{
    .id = "unvoiced",
    .msgid = "Unvoiced",
    .home = Home::Sound,
    .port = true,
    .help = "passes the voice above 5 kHz (sibilants, breath) into the vocoded part by this much"};
inline constexpr Parameter Formant{.id = "formant",
                                   .msgid = "Formant shift",
                                   .min = -12,
                                   .max = 12,
                                   .step = 0.1,
                                   .unit = "semitones",
                                   .home = Home::Sound,
                                   .port = true,
                                   .help = "synthesis bands shifted by this many semitones"};
// Not a sound of its own: the base the other sound options change (engine::SoundOptions::Clarity).
inline constexpr Parameter Clarity{.id = "clarity",
                                   .msgid = "Clarity",
                                   .step = 1,
                                   .kind = Kind::Toggle,
                                   .home = Home::Run,
                                   .port = true};
inline constexpr Parameter BandStages{
    .id = "band_stages",
    .msgid = "Band stages",
    .min = 1,
    .max = 3,
    .def = 1,
    .step = 1,
    .kind = Kind::Integer,
    .home = Home::Sound,
    .port = true,
    .help = "each band's filters run this many times in series: steeper bands that hear less "
            "of their neighbours"};
inline constexpr Parameter Envelope{
    .id = "envelope",
    .msgid = "Smooth envelope",
    .step = 1,
    .kind = Kind::Enumeration,
    .home = Home::Sound,
    .port = true,
    .labels = EnvelopeLabels,
    .help = "smooth: each band's level read from its filter's quadrature states, without "
            "ripple; rectified: from its output"};
// The voice's noise gate: its threshold, off at the lowest value.
inline constexpr Parameter Gate{
    .id = "gate",
    .msgid = "Gate",
    .min = -80,
    .max = 0,
    .def = -80,
    .step = 1,
    .unit = "dBFS",
    .home = Home::Sound,
    .port = true,
    .help = "the voice's noise gate opens above this level; the lowest leaves it open"};
inline constexpr Parameter VoiceHighpass{
    .id = "voice_highpass",
    .msgid = "Voice high-pass",
    .step = 1,
    .kind = Kind::Enumeration,
    .home = Home::Sound,
    .port = true,
    .labels = SwitchLabels,
    .help = "on: the voice's rumble and plosives cut before the bands; off: none"};
// Played, not kept: the band envelopes hold while it is on.
inline constexpr Parameter Freeze{.id = "freeze",
                                  .msgid = "Freeze",
                                  .step = 1,
                                  .kind = Kind::Toggle,
                                  .home = Home::Run,
                                  .port = true};

// The voices' envelope beyond the attack: decay to the sustain level, and the release, whose
// default is the instrument's own 2205 samples at 44.1 kHz.
inline constexpr Parameter Decay{.id = "decay",
                                 .msgid = "Decay",
                                 .max = 5000,
                                 .step = 1,
                                 .unit = "ms",
                                 .home = Home::Sound,
                                 .port = true,
                                 .help = "after the attack, notes fall to the sustain level over "
                                         "this time"};
inline constexpr Parameter Sustain{.id = "sustain",
                                   .msgid = "Sustain",
                                   .def = 1,
                                   .home = Home::Sound,
                                   .port = true,
                                   .help = "the level a held note falls to"};
inline constexpr Parameter Release{.id = "release",
                                   .msgid = "Release",
                                   .min = 1,
                                   .max = 5000,
                                   .def = 50,
                                   .step = 1,
                                   .unit = "ms",
                                   .home = Home::Sound,
                                   .port = true,
                                   .help = "a released note falls silent over this time"};

// The carrier's shape beyond its envelope: a low-pass on the voices, two detuned copies of each,
// a glide from the note before, a vibrato (the mod wheel adds depth) and the bend wheel's reach.
// Each default leaves the voices as they are.
inline constexpr Parameter Brightness{.id = "brightness",
                                      .msgid = "Brightness",
                                      .def = 1,
                                      .home = Home::Sound,
                                      .port = true,
                                      .help = "the voices' low-pass, from 50 Hz (0) to open (1)"};
inline constexpr Parameter Resonance{.id = "resonance",
                                     .msgid = "Resonance",
                                     .home = Home::Sound,
                                     .port = true,
                                     .help =
                                         "the voices' low-pass peaks at its cutoff by this much "
                                         "(below full brightness)"};
inline constexpr Parameter Detune{.id = "detune",
                                  .msgid = "Detune",
                                  .max = 50,
                                  .step = 0.1,
                                  .unit = "cents",
                                  .home = Home::Sound,
                                  .port = true,
                                  .help = "each note joined by two copies this far below and above "
                                          "it; 0: none"};
inline constexpr Parameter GlideTime{.id = "glide",
                                     .msgid = "Glide",
                                     .max = 2000,
                                     .step = 1,
                                     .unit = "ms",
                                     .home = Home::Sound,
                                     .port = true,
                                     .help = "each new note slides from the one played before over "
                                             "this time"};
inline constexpr Parameter VibratoRate{.id = "vibrato_rate",
                                       .msgid = "Vibrato rate",
                                       .min = 0.1,
                                       .max = 12,
                                       .def = 5,
                                       .step = 0.1,
                                       .unit = "Hz",
                                       .home = Home::Sound,
                                       .port = true,
                                       .help = "how fast the vibrato swings"};
inline constexpr Parameter VibratoDepth{.id = "vibrato_depth",
                                        .msgid = "Vibrato",
                                        .max = 100,
                                        .step = 1,
                                        .unit = "cents",
                                        .home = Home::Sound,
                                        .port = true,
                                        .help = "the vibrato's depth; the mod wheel adds up to 50 "
                                                "cents more"};
inline constexpr Parameter BendRange{.id = "bend_range",
                                     .msgid = "Bend range",
                                     .max = 24,
                                     .def = 2,
                                     .step = 1,
                                     .unit = "semitones",
                                     .kind = Kind::Integer,
                                     .home = Home::Sound,
                                     .port = true,
                                     .help = "the pitch-bend wheel's reach at either end"};

// The stereo output: at 0 both channels carry the mono sound; above it the notes spread across
// the field, and the ensemble widens it.
inline constexpr Parameter Width{.id = "width",
                                 .msgid = "Width",
                                 .home = Home::Sound,
                                 .port = true,
                                 .help = "the notes spread across the stereo field by this much; "
                                         "0 gives both channels the same sound"};
inline constexpr Parameter Ensemble{.id = "ensemble",
                                    .msgid = "Ensemble",
                                    .home = Home::Sound,
                                    .port = true,
                                    .help = "three swept delays widen the stereo field by this "
                                            "much, above width 0"};

// The table, in the order of the plugin's ports; a new row goes last, so that hosts keep their
// sessions.
inline constexpr std::array<const Parameter*, 32> All{
    &Volume,        &VoiceMix, &MicGain,   &VoiceGain,    &Bands,         &BaseOctave,
    &KeyLayout,     &Presets,  &Attack,    &FollowAttack, &FollowRelease, &Level,
    &Unvoiced,      &Formant,  &Clarity,   &BandStages,   &Envelope,      &Gate,
    &VoiceHighpass, &Freeze,   &Decay,     &Sustain,      &Release,       &Brightness,
    &Resonance,     &Detune,   &GlideTime, &VibratoRate,  &VibratoDepth,  &BendRange,
    &Width,         &Ensemble};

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
    }
    // By position: under the sanitizers, GCC will not compare two objects' addresses in a
    // constant expression.
    for (std::size_t i = 0; i < All.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (All[i]->id == All[j]->id)
                return false;
    for (int n : BandCounts)
        if (!Bands.Contains(n))
            return false;
    return true;
}
static_assert(Consistent(), "a parameter row contradicts itself or another row");
// The followers' two times share one range (--follow A,R reads both against it).
static_assert(FollowAttack.min == FollowRelease.min && FollowAttack.max == FollowRelease.max);

} // namespace params
