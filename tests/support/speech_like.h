// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For tests and benchmarks only: a voice without a recording. A buzz (a saw at half scale)
// whose pitch glides slowly around a centre, with white noise on it, silent for one stretch in
// every `every`, as speech has its gaps.

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace engine::test {

struct SpeechLikeShape {
    double centreHz;       // the buzz's pitch glides around this
    double swingHz;        // by this much either way
    double swingPerSample; // the glide's phase step, in radians per sample
    double noise;          // the noise's peak
    std::size_t stretch;   // samples of one stretch
    std::size_t every;     // one stretch in this many is silent (the last)
    unsigned seed;
};

inline std::vector<double> SpeechLike(std::size_t n, double rate, const SpeechLikeShape& s) {
    std::mt19937 gen(s.seed);
    std::uniform_real_distribution<double> noise(-s.noise, s.noise);
    std::vector<double> v(n);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        phase += (s.centreHz + s.swingHz * std::sin(double(i) * s.swingPerSample)) / rate;
        const bool silent = (i / s.stretch) % s.every == s.every - 1;
        v[i] = silent ? 0 : (2 * (phase - std::floor(phase)) - 1) * 0.5 + noise(gen);
    }
    return v;
}

} // namespace engine::test
