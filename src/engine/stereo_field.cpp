// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/stereo_field.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace engine {

// Takes the fractional part of note times 0.618 and maps it from 0..1 to -1..1. Note 0 gives -1,
// note 1 gives 0.236 and note 2 (1.236, fraction 0.236) gives -0.528.
double NotePan(std::uint8_t note) {
    const double golden = (std::sqrt(5.0) - 1) / 2;
    const double x = note * golden;
    return 2 * (x - std::floor(x)) - 1;
}

void StereoField::Prepare(double sampleRate) {
    rate = sampleRate;
    // The longest delay is 13.4 ms, and 2 samples are spare for the interpolation. At 44100 Hz
    // that is 592 samples, rounded up to 1024, so that the mask 1023 can wrap every index.
    const double longest = (DelayMs + SlowSweepMs + FastSweepMs) * 1e-3 * sampleRate + 2;
    line.assign(std::bit_ceil(std::size_t(longest)), 0.0);
    mask = line.size() - 1;
    Reset();
}

void StereoField::Set(double w, double e) {
    const int samples = int(GlideMs * 1e-3 * rate);
    width.Set(std::clamp(w, 0.0, 1.0), samples);
    ensemble.Set(std::clamp(e, 0.0, 1.0), samples);
}

void StereoField::Reset() {
    std::fill(line.begin(), line.end(), 0.0);
    writePos = 0;
    slowPhase = fastPhase = 0;
    // Both glides restart already at their targets, so calling Set and then Reset applies new
    // values at once instead of over 10 ms.
    width = Glide{width.target, width.target};
    ensemble = Glide{ensemble.target, ensemble.target};
}

double StereoField::delayedMid(double delaySamples) const {
    // Linear interpolation between the two samples around the tap, the newest at writePos - 1.
    const double pos = double(writePos) - 1 - delaySamples;
    const double base = std::floor(pos);
    const double frac = pos - base;
    // Just after writePos wraps, base is negative. The cast to unsigned and the mask still find
    // the right slot because the length is a power of two: -442 in a line of 1024 lands on 582.
    const auto i = std::size_t(std::int64_t(base)) & mask;
    return line[i] + frac * (line[(i + 1) & mask] - line[i]);
}

void StereoField::Process(std::span<const double> mid, std::span<const double> side,
                          std::span<double> left, std::span<double> right) {
    const double msPerSample = 1e-3 * rate;
    const double centre = DelayMs * msPerSample;
    // The taps' sum in the side has the same power as one tap when they do not correlate.
    const double tapNorm = 1 / std::sqrt(1.5);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // The mid is stored even while the ensemble is off, so that the taps find real past sound
        // when it opens.
        line[writePos] = mid[i];
        writePos = (writePos + 1) & mask;
        const double w = width.Next();
        const double e = ensemble.Next();
        double s = w * side[i];
        if (e > 0 && w > 0) {
            std::array<double, Taps> taps{};
            for (int t = 0; t < Taps; ++t) {
                const double shift = double(t) / Taps;
                const double d = centre +
                                 SlowSweepMs * msPerSample *
                                     std::sin(2 * std::numbers::pi * (slowPhase + shift)) +
                                 FastSweepMs * msPerSample *
                                     std::sin(2 * std::numbers::pi * (fastPhase + shift));
                taps[std::size_t(t)] = delayedMid(d);
            }
            // The weights 1, -0.5 and -0.5 sum to zero, so whatever the three taps have in common
            // cancels and only their differences reach the side.
            s += w * e * tapNorm * (taps[0] - 0.5 * (taps[1] + taps[2]));
        }
        // The sweeps advance whether or not the taps were read, and wrap to stay within one cycle.
        slowPhase += SlowHz / rate;
        slowPhase -= std::floor(slowPhase);
        fastPhase += FastHz / rate;
        fastPhase -= std::floor(fastPhase);
        // No side leaves the mid's every bit, a zero's sign included.
        left[i] = s == 0 ? mid[i] : mid[i] + s;
        right[i] = s == 0 ? mid[i] : mid[i] - s;
    }
}

} // namespace engine
