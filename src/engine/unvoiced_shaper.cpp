// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/unvoiced_shaper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

void UnvoicedShaper::Biquad::Set(double sampleRate, double q) {
    // The limit keeps the corner below Nyquist, where sin(w) and so alpha stay positive: at 8000
    // Hz the corner becomes 3600 Hz.
    const double w = 2 * std::numbers::pi * std::min(CornerHz, 0.45 * sampleRate) / sampleRate;
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    b0 = (1 + std::cos(w)) / 2 / a0;
    b1 = -(1 + std::cos(w)) / a0;
    b2 = b0;
    a1 = -2 * std::cos(w) / a0;
    a2 = (1 - alpha) / a0;
}

void UnvoicedShaper::Prepare(double sampleRate) {
    // The two qualities of a 4th-order Butterworth.
    first.Set(sampleRate, 0.5412);
    // Each section's gain at the corner is its q, and 0.5412 * 1.3066 = 0.7071, the expected -3
    // dB.
    second.Set(sampleRate, 1.3066);
    Reset();
}

} // namespace engine
