// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The channel vocoder: imposes the modulator's band envelopes on the carrier's bands.

#include "engine/bank_simd.h"
#include "engine/envelope.h"
#include "engine/filter.h"
#include "engine/path.h"

#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace engine {

// `count` bands spread evenly on a log scale between lowHz and highHz, lowest first.
// Empty for a count of 0 or less.
std::vector<BandSpec> ComputeBands(int count, double lowHz, double highHz);

// Band layout of the vocoder, in Hz.
inline constexpr double VocoderLowHz = 80;
inline constexpr double VocoderHighHz = 12000;
// The envelope followers' time constants, in seconds.
inline constexpr double EnvelopeAttackSeconds = 0.005;
inline constexpr double EnvelopeReleaseSeconds = 0.02;
// More bands than this are taken as this many: a huge count would exhaust memory and time.
inline constexpr int MaxBands = 1024;

class Vocoder {
public:
    // A vocoder of 16 bands at `sampleRate` Hz that runs `path`.
    explicit Vocoder(double sampleRate, Path path = Path::Fast);

    // Rebuilds the bands for `n` bands (a negative count means none, more than MaxBands means
    // MaxBands), every state from zero, even when the count is unchanged. Any thread; waits for a
    // block in progress.
    void SetBands(int n);
    // The current number of bands. Any thread.
    int NumBands() const;
    // Vocodes the common length of the two blocks and returns a new block of that length.
    // Filter states carry over to the next call. Any thread; holds the lock for the block.
    std::vector<double> Process(std::span<const double> modulator, std::span<const double> carrier);

private:
    void initBands(int n);

    mutable std::mutex mu;
    int numBands = 0;
    double sampleRate;
    Path path;
    // Plain: one object per band and role.
    std::vector<BandPassFilter> analysisFilters;
    std::vector<BandPassFilter> synthesisFilters;
    std::vector<EnvelopeFollower> envelopes;
    // Fast: every band's coefficients and states across SIMD lanes.
    simd::BandLanes lanes;
};

// A shared vocoder of 16 bands at `sampleRate` Hz that runs `path`. Any thread.
std::shared_ptr<Vocoder> NewVocoder(double sampleRate, Path path = Path::Fast);

} // namespace engine
