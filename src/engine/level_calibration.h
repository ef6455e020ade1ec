// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The automatic level's calibration: how loud each prepared band bank makes a reference voice on
// a reference chord, measured once when the core is prepared.

#include "engine/bank_simd.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace engine {

// The gain that brings the bank's output for the reference voice (-25 dBFS RMS, speech-like
// noise) on a saw chord to the chord's own RMS, with `stages` filters in series per band. Runs
// the bank, then zeroes its states and leaves it at one stage. Allocates.
double MeasureMakeup(simd::BandLanes& bank, double sampleRate, int stages);

// The makeup of every prepared bank at every stage count, and of a reference bank, by which the
// unvoiced path keeps one share of the vocoded part at every band count.
class LevelCalibration {
public:
    // Measures `banks` and `reference` at 1 to simd::BandLanes::MaxStages stages; each is left
    // with zeroed states at one stage. Allocates: not on the audio thread.
    void Measure(std::span<simd::BandLanes> banks, simd::BandLanes& reference, double sampleRate);
    // The makeup of bank `bank` at `stages` stages (1 to simd::BandLanes::MaxStages).
    double Makeup(int stages, std::size_t bank) const {
        return makeups[std::size_t(stages - 1)][bank];
    }
    // Every bank's makeup at `stages` stages, in the banks' order.
    const std::vector<double>& Makeups(int stages) const {
        return makeups[std::size_t(stages - 1)];
    }
    // The reference bank's makeup at `stages` stages.
    double Reference(int stages) const { return references[std::size_t(stages - 1)]; }

private:
    std::array<std::vector<double>, simd::BandLanes::MaxStages> makeups;
    std::array<double, simd::BandLanes::MaxStages> references{};
};

} // namespace engine
