// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>

namespace engine {

// A value that moves linearly to its target over a set number of samples.
struct Glide {
    double now = 1;
    double target = 1;
    double step = 0;
    int left = 0;
    // Heads for `to` over `samples` samples (at once for 0 or fewer).
    void Set(double to, int samples) {
        target = to;
        left = std::max(samples, 0);
        step = left > 0 ? (to - now) / left : 0;
        if (left == 0)
            now = to;
    }
    // The value at the next sample.
    double Next() {
        if (left > 0) {
            --left;
            now = left == 0 ? target : now + step;
        }
        return now;
    }
    bool Steady() const { return left == 0; }
};

// The core's smoothing ramp, 10 ms in whole samples at one rate: how long a glided change to the
// vocoded part takes, so that it neither clicks nor lags behind the hand that made it.
class Ramp {
public:
    static constexpr double Seconds = 0.01;
    Ramp() = default;
    explicit Ramp(double sampleRate) : samples(int(std::lround(Seconds * sampleRate))) {}
    int Samples() const { return samples; }

private:
    int samples = 0;
};

} // namespace engine
