// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound options beyond the instrument's defined sound. Every field's default is neutral: with the
// defaults the core's output is bit for bit what it is without them.

#include "params/parameters.h"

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
    double gateDb = params::Gate.def; // the voice's noise gate threshold, off at params::Gate.min
    bool voiceHighpass = params::VoiceHighpass.def != 0; // the voice's rumble filter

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
};

} // namespace engine
