// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound options beyond the instrument's defined sound, and each one's binding: its row of the
// parameter table, its member here and the core event that carries a change. Every field's
// default is neutral: with the defaults the core's output is bit for bit what it is without them.

#include "engine/core_event.h"
#include "params/parameters.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace engine {

struct SoundOptions {
    double attackMs = params::Attack.def; // a note rises over this time, and the 1/sqrt(k) scale
                                          // glides over it when the voice count changes (0: both
                                          // step)
    double followAttackMs = params::FollowAttack.def;   // the envelope followers' attack, > 0
    double followReleaseMs = params::FollowRelease.def; // their release, > 0
    bool levelAuto = params::Level.def != 0; // makes up the vocoded part's gain by the bank's
                                             // measured response
    double unvoiced = params::Unvoiced.def;  // amount of the voice's high band passed to the output
    double formantSemitones = params::Formant.def;   // synthesis bands shifted against the analysis
    int bandStages = int(params::BandStages.def);    // each band's filters run this many times in
                                                     // series: steeper skirts, less of the
                                                     // neighbouring bands heard
    bool smoothEnvelope = params::Envelope.def != 0; // each band's level from its filter's two
                                                     // quadrature states instead of rectified
    double decayMs = params::Decay.def;     // after the attack, the voices fall to the sustain
    double sustain = params::Sustain.def;   // level over this time
    double releaseMs = params::Release.def; // a released voice falls to silence over this time
    double gateDb = params::Gate.def; // the voice's noise gate threshold, off at params::Gate.min
    bool voiceHighpass = params::VoiceHighpass.def != 0; // the voice's rumble filter
    double brightness = params::Brightness.def;          // the voices' low-pass, 1: open
    double resonance = params::Resonance.def;            // its peak
    double detuneCents = params::Detune.def;             // two copies of each voice, this far apart
    double glideMs = params::GlideTime.def;              // a new note slides from the one before
    double vibratoHz = params::VibratoRate.def;          // the vibrato's rate
    double vibratoCents = params::VibratoDepth.def;      // and depth
    int bendRange = int(params::BendRange.def);          // semitones at the bend wheel's ends
    double width = params::Width.def;                    // the stereo output's spread of the notes
    double ensemble = params::Ensemble.def;              // and its ensemble

    bool operator==(const SoundOptions&) const = default;

    // The recommended set for intelligible speech, chosen by bench/speech_score.py.
    static SoundOptions Clarity();

    // Ranges of the values, from the parameter table.
    static constexpr double MaxAttackMs = params::Attack.max;
    static constexpr double MinFollowMs = params::FollowAttack.min;
    static constexpr double MaxFollowMs = params::FollowAttack.max;
    static constexpr double MaxFormantSemitones = params::Formant.max;
    static constexpr int MaxBandStages = int(params::BandStages.max);
    static constexpr double GateOffDb = params::Gate.min;
    static constexpr double MaxDecayMs = params::Decay.max;
    static constexpr double MinReleaseMs = params::Release.min;
    static constexpr double MaxReleaseMs = params::Release.max;
};

// A member of SoundOptions as a number: a toggle or an enumeration as its index, a count whole.
template <auto Member> constexpr double FieldValue(const SoundOptions& o) {
    return double(o.*Member);
}
template <auto Member> void SetField(SoundOptions& o, double v) {
    using T = std::remove_reference_t<decltype(o.*Member)>;
    if constexpr (std::is_same_v<T, bool>)
        o.*Member = v != 0;
    else if constexpr (std::is_integral_v<T>)
        o.*Member = T(std::lround(v));
    else
        o.*Member = v;
}

// One sound option bound: the row that describes it, the event that carries it to the core and
// its member of SoundOptions.
struct SoundField {
    const params::Parameter* param;
    CoreEvent::Type event;
    double (*get)(const SoundOptions&);
    void (*set)(SoundOptions&, double);

    // The event that sets the option to `value` at `time`.
    CoreEvent Event(double value, std::int64_t time = 0) const {
        return param->Discrete() ? CoreEvent::Make(event, std::int32_t(std::lround(value)), 0, time)
                                 : CoreEvent::Make(event, 0, value, time);
    }
};

template <auto Member>
constexpr SoundField Bind(const params::Parameter& p, CoreEvent::Type event) {
    return {&p, event, &FieldValue<Member>, &SetField<Member>};
}

// In the parameter table's order of its sound rows.
inline constexpr std::array<SoundField, params::SoundRows.size()> SoundFields{{
    Bind<&SoundOptions::attackMs>(params::Attack, CoreEvent::Type::Attack),
    Bind<&SoundOptions::followAttackMs>(params::FollowAttack, CoreEvent::Type::FollowAttack),
    Bind<&SoundOptions::followReleaseMs>(params::FollowRelease, CoreEvent::Type::FollowRelease),
    Bind<&SoundOptions::levelAuto>(params::Level, CoreEvent::Type::Level),
    Bind<&SoundOptions::unvoiced>(params::Unvoiced, CoreEvent::Type::Unvoiced),
    Bind<&SoundOptions::formantSemitones>(params::Formant, CoreEvent::Type::Formant),
    Bind<&SoundOptions::bandStages>(params::BandStages, CoreEvent::Type::BandStages),
    Bind<&SoundOptions::smoothEnvelope>(params::Envelope, CoreEvent::Type::Envelope),
    Bind<&SoundOptions::gateDb>(params::Gate, CoreEvent::Type::Gate),
    Bind<&SoundOptions::voiceHighpass>(params::VoiceHighpass, CoreEvent::Type::VoiceHighpass),
    Bind<&SoundOptions::decayMs>(params::Decay, CoreEvent::Type::Decay),
    Bind<&SoundOptions::sustain>(params::Sustain, CoreEvent::Type::SustainLevel),
    Bind<&SoundOptions::releaseMs>(params::Release, CoreEvent::Type::Release),
    Bind<&SoundOptions::brightness>(params::Brightness, CoreEvent::Type::Brightness),
    Bind<&SoundOptions::resonance>(params::Resonance, CoreEvent::Type::Resonance),
    Bind<&SoundOptions::detuneCents>(params::Detune, CoreEvent::Type::Detune),
    Bind<&SoundOptions::glideMs>(params::GlideTime, CoreEvent::Type::GlideTime),
    Bind<&SoundOptions::vibratoHz>(params::VibratoRate, CoreEvent::Type::VibratoRate),
    Bind<&SoundOptions::vibratoCents>(params::VibratoDepth, CoreEvent::Type::VibratoDepth),
    Bind<&SoundOptions::bendRange>(params::BendRange, CoreEvent::Type::BendRange),
    Bind<&SoundOptions::width>(params::Width, CoreEvent::Type::Width),
    Bind<&SoundOptions::ensemble>(params::Ensemble, CoreEvent::Type::Ensemble),
}};

constexpr bool EveryRowBoundOnce() {
    for (std::size_t i = 0; i < SoundFields.size(); ++i) {
        if (SoundFields[i].param->id != params::SoundRows[i]->id)
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (SoundFields[j].event == SoundFields[i].event)
                return false;
    }
    return true;
}
static_assert(EveryRowBoundOnce(), "each sound row needs its field and an event of its own");

// The binding of `p`, or null when p lives elsewhere.
constexpr const SoundField* SoundFieldOf(const params::Parameter& p) {
    for (const SoundField& f : SoundFields)
        if (f.param->id == p.id)
            return &f;
    return nullptr;
}

// The binding whose event is `type`, or null for an event that is no sound option.
constexpr const SoundField* SoundFieldFor(CoreEvent::Type type) {
    for (const SoundField& f : SoundFields)
        if (f.event == type)
            return &f;
    return nullptr;
}

} // namespace engine
