// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tone_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

void ToneFilter::Set(Mode m, double cutoffHz, double q, double sampleRate) {
    mode = m;
    const double fc = std::clamp(cutoffHz, 1.0, 0.45 * sampleRate);
    // The tangent makes up for the bilinear transform's frequency warping, so the cutoff lands
    // where asked; the clamp keeps it clear of the pole at Nyquist.
    const double g = std::tan(std::numbers::pi * fc / sampleRate);
    k = 1 / std::max(q, 1e-3);
    a1 = 1 / (1 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

double BrightnessCutoffHz(double brightness) {
    // 400 is 20000 / 50, so brightness 0.5 gives 50 * 20 = 1000 Hz.
    return 50 * std::pow(400.0, std::clamp(brightness, 0.0, 1.0));
}

double ResonanceQ(double resonance) {
    return 0.7071067811865476 * std::pow(20 / 0.7071067811865476, std::clamp(resonance, 0.0, 1.0));
}

} // namespace engine
