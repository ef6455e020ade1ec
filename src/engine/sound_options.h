// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound options beyond the instrument's defined sound. Every field's default is neutral: with the
// defaults the core's output is bit for bit what it is without them.

namespace engine {

struct SoundOptions {
    double attackMs = 0;         // 0..100: a note rises over this time, and the 1/sqrt(k) scale
                                 // glides over it when the voice count changes (0: both step)
    double followAttackMs = 5;   // the envelope followers' attack time constant, > 0
    double followReleaseMs = 20; // their release time constant, > 0
    bool levelAuto = false;      // makes up the vocoded part's gain by the bank's measured response
    double unvoiced = 0;         // 0..1: amount of the voice's high band passed to the output
    double formantSemitones = 0; // -12..12: synthesis bands shifted against the analysis bands
    int bandStages = 1;          // 1..3: each band's filters run this many times in series
                                 // (steeper skirts, less of the neighbouring bands heard)

    bool operator==(const SoundOptions&) const = default;

    // The recommended set for intelligible speech, chosen by bench/speech_score.py.
    static SoundOptions Clarity();

    // Ranges of the values, for the command lines and the plugin's ports.
    static constexpr double MaxAttackMs = 100;
    static constexpr double MinFollowMs = 0.1;
    static constexpr double MaxFollowMs = 1000;
    static constexpr double MaxFormantSemitones = 12;
    static constexpr int MaxBandStages = 3;
};

} // namespace engine
