// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A voice for the plugin's tests and benchmark: a buzz gliding around 120 Hz with noise, and a
// pause every sixth stretch of 4000 samples, as speech has its gaps.

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace plugin::test {

inline std::vector<float> SpeechLike(std::size_t n, double rate) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> noise(-0.2, 0.2);
    std::vector<float> v(n);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        phase += (120 + 40 * std::sin(double(i) * 2e-4)) / rate;
        const bool pause = (i / 4000) % 6 == 5;
        v[i] = pause ? 0.0f : float((2 * (phase - std::floor(phase)) - 1) * 0.5 + noise(gen));
    }
    return v;
}

} // namespace plugin::test
