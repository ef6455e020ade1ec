// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/vocoder.h"

#include "params/parameters.h"

#include <algorithm>
#include <cmath>

namespace engine {
// Splits the range into equal steps of log2 frequency, so that neighbouring bands share an edge.
// The centre is the geometric mean of a band's edges and the width their difference. With 16 bands
// from 80 to 12000 Hz each edge is 1.368 times the one before: the first band runs from 80 to
// about 109.4 Hz, with its centre near 93.6 and a width of 29.4.
std::vector<BandSpec> ComputeBands(int count, double lowHz, double highHz) {
    std::vector<BandSpec> bands;
    if (count <= 0)
        return bands;
    const double L = std::log2(lowHz);
    const double H = std::log2(highHz);
    const double step = (H - L) / count;
    bands.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double f1 = std::exp2(L + i * step);
        const double f2 = std::exp2(L + (i + 1) * step);
        bands.push_back({std::sqrt(f1 * f2), f2 - f1});
    }
    return bands;
}

// No lock is needed here, as no other thread can hold the object yet.
Vocoder::Vocoder(double sampleRate, Path path) : sampleRate(sampleRate), path(path) {
    initBands(int(params::Bands.def));
}

// The caller holds mu, except in the constructor. Only the containers of the chosen path are
// filled, so Process must branch on the same path.
void Vocoder::initBands(int n) {
    numBands = std::clamp(n, 0, MaxBands);
    const std::vector<BandSpec> layout = ComputeBands(numBands, VocoderLowHz, VocoderHighHz);
    if (path == Path::Fast) {
        lanes.Assign(layout, sampleRate, EnvelopeAttackSeconds, EnvelopeReleaseSeconds);
        return;
    }
    std::vector<BandPassFilter> analysis, synthesis;
    std::vector<EnvelopeFollower> followers;
    for (const BandSpec& b : layout) {
        // Both filters of a band share one design but not one object, because each carries the
        // state of its own signal.
        analysis.push_back(NewBandPassFilter(b.Center, b.Bandwidth, sampleRate));
        synthesis.push_back(NewBandPassFilter(b.Center, b.Bandwidth, sampleRate));
        followers.push_back(
            NewEnvelopeFollower(EnvelopeAttackSeconds, EnvelopeReleaseSeconds, sampleRate));
    }
    analysisFilters = std::move(analysis);
    synthesisFilters = std::move(synthesis);
    envelopes = std::move(followers);
}

void Vocoder::SetBands(int n) {
    std::lock_guard lock(mu);
    initBands(n);
}

int Vocoder::NumBands() const {
    std::lock_guard lock(mu);
    return numBands;
}

std::vector<double> Vocoder::Process(std::span<const double> modulator,
                                     std::span<const double> carrier) {
    std::lock_guard lock(mu);
    // The longer block's extra samples are dropped, not kept for the next call, so callers should
    // pass equal lengths to keep the two signals aligned.
    const size_t n = std::min(modulator.size(), carrier.size());
    std::vector<double> output(n, 0.0);
    if (path == Path::Fast) {
        simd::ProcessBands(lanes, modulator.data(), carrier.data(), output.data(), n);
        return output;
    }
    for (size_t i = 0; i < n; ++i) {
        // Every filter and follower must advance exactly once per sample, in this order: the
        // envelope is read from the modulator's band, then scales the carrier's. With no bands the
        // output stays zero.
        for (int j = 0; j < numBands; ++j) {
            const double m = analysisFilters[j].Process(modulator[i]);
            const double e = envelopes[j].Process(m);
            const double s = synthesisFilters[j].Process(carrier[i]);
            output[i] = output[i] + e * s;
        }
    }
    return output;
}

// The mutex member makes a Vocoder neither copyable nor movable, so it is built in place and
// shared by pointer.
std::shared_ptr<Vocoder> NewVocoder(double sampleRate, Path path) {
    return std::make_shared<Vocoder>(sampleRate, path);
}

} // namespace engine
