// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pitch_modulation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

double CentsRatio(double cents) {
    return std::exp2(cents / 1200);
}

void Vibrato::Set(double rateHz, double depthCents, double sampleRate) {
    step = std::max(rateHz, 0.0) / sampleRate;
    depth = std::max(depthCents, 0.0);
}

void Vibrato::SetModWheel(double amount) {
    wheel = std::clamp(amount, 0.0, 1.0);
}

double Vibrato::Next() {
    const double cents = (depth + wheel * ModWheelCents) * std::sin(2 * std::numbers::pi * phase);
    phase += step;
    // Only the fraction is kept, so the phase stays in [0, 1) even if one step exceeds a whole
    // cycle, and long runs lose no precision.
    phase -= std::floor(phase);
    return CentsRatio(cents);
}

Detune MakeDetune(double cents) {
    // Zero keeps unity gain; otherwise three uncorrelated copies add in power, 3 * (1/sqrt 3)^2 =
    // 1.
    if (cents == 0)
        return {};
    return {CentsRatio(-cents), CentsRatio(cents), 1 / std::sqrt(3.0)};
}

} // namespace engine
