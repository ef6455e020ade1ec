// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One change to what the core plays, as producers send it and the core applies it.

#include "params/parameters.h"

#include <array>
#include <cstdint>

namespace engine {

struct SoundOptions;

struct CoreEvent {
    enum class Type : std::uint8_t {
        NoteOn,     // note, velocity (1..127; 0 acts as NoteOff)
        NoteOff,    // note
        ReleaseAll, // every held note starts its release
        SoundOff,   // every voice stops at once, releases included
        Sustain,    // number != 0: pedal down (released notes hold until it goes up)
        PitchBend,  // amount: semitones at the default bend range (params::BendRange.def), scaled
                    // to the bend range in use; every sounding voice from this sample on
        ModWheel,   // amount: 0..1, the vibrato's added depth
        Carriers,   // number: bit i switches on carrier::PresetNames()[i]
        Bands,      // number: band count (the nearest prepared one); the bank starts from zero
        // Sound options (SoundOptions, bound in SoundFields), from this sample on; a discrete
        // option rides in `number`, a continuous one in `amount`:
        Attack,        // ms; notes that start from now on rise over it
        FollowAttack,  // ms, the envelope followers' attack
        FollowRelease, // ms, their release
        Level,         // != 0: automatic level
        Unvoiced,      // 0..1
        Formant,       // semitones
        BandStages,    // filters in series per band, 1..SoundOptions::MaxBandStages
        Envelope,      // != 0: smooth envelopes
        Gate,          // the voice gate's threshold, dBFS (SoundOptions::GateOffDb: off)
        VoiceHighpass, // != 0: the voice's high-pass
        Decay,         // ms; notes that start from now on
        SustainLevel,  // 0..1; notes that start from now on
        Release,       // ms; notes released from now on
        Brightness,    // 0..1, the voices' low-pass (1: open)
        Resonance,     // 0..1
        Detune,        // cents; notes that start from now on
        GlideTime,     // ms; notes that start from now on
        VibratoRate,   // Hz
        VibratoDepth,  // cents
        BendRange,     // semitones at either end of the bend wheel
        Width,         // 0..1, the stereo field's width
        Ensemble,      // 0..1, the ensemble's share, above width 0
        // Played:
        Freeze, // number != 0: the band envelopes hold their values
    };
    Type type = Type::NoteOn;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    std::int32_t number = 0;
    double amount = 0;
    // In a block's own event list: the sample offset within that block. In an inbox: the sample
    // time on the core's clock (Clock()); an earlier time means the next block's first sample.
    std::int64_t time = 0;

    static CoreEvent NoteOn(std::uint8_t note, std::uint8_t velocity, std::int64_t time = 0);
    static CoreEvent NoteOff(std::uint8_t note, std::int64_t time = 0);
    static CoreEvent Make(Type type, std::int32_t number = 0, double amount = 0,
                          std::int64_t time = 0);
    // The events that set every sound option to `o`, at `time`, in the parameter table's order.
    static std::array<CoreEvent, params::SoundRows.size()> Sound(const SoundOptions& o,
                                                                 std::int64_t time = 0);
};

} // namespace engine
