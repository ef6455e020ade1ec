// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A voice for the plugin's tests and benchmark: a buzz gliding around 120 Hz with noise, and a
// pause every sixth stretch of 4000 samples, as speech has its gaps.

#include "support/speech_like.h"

#include <cstddef>
#include <vector>

namespace plugin::test {

inline std::vector<float> SpeechLike(std::size_t n, double rate) {
    const std::vector<double> v =
        engine::test::SpeechLike(n, rate, {120, 40, 2e-4, 0.2, 4000, 6, 11});
    return std::vector<float>(v.begin(), v.end());
}

} // namespace plugin::test
