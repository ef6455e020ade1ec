// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filter.h"

#include <cmath>
#include <numbers>

namespace engine {

// Sets up and clears a band-pass filter; the constructor shares Reconfigure's formulas, and the
// states start from their zero initialisers.
BandPassFilter::BandPassFilter(double center, double bandwidth, double sampleRate) {
    Reconfigure(center, bandwidth, sampleRate);
}

void BandPassFilter::Reconfigure(double center, double bandwidth, double sampleRate) {
    // A centre at a sixth of the sample rate gives 2 * sin(pi / 6) = 1.
    f = 2 * std::sin(std::numbers::pi * center / sampleRate);
    q = center / bandwidth;
}

void BandPassFilter::Reset() {
    low = 0;
    band = 0;
    high = 0;
}

BandPassFilter NewBandPassFilter(double center, double bandwidth, double sampleRate) {
    return BandPassFilter(center, bandwidth, sampleRate);
}

} // namespace engine
