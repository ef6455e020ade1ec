// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/knob/motion.h"

#include <algorithm>
#include <cmath>

namespace tollwick::knob {

double ClampValue(double x, double min, double max) {
    return std::max(min, std::min(max, x));
}

double DragValue(double value, double dy, double min, double max, double step, double sweep) {
    double v = ClampValue(value - dy * (max - min) / sweep, min, max);
    if (step > 0) {
        // A step far below the value's magnitude would overflow the quotient; keep v then.
        const double q = std::round(v / step) * step;
        if (std::isfinite(q)) {
            v = q;
        }
    }
    return ClampValue(v, min, max);
}

double DragGesture::ValueAfter(double dy, double min, double max, double step) const {
    // Back at the start: a value the entry left between two steps stays as it was.
    if (dy == 0) {
        return ClampValue(startValue, min, max);
    }
    return DragValue(startValue, dy, min, max, step, sweep);
}

double ScrollValue(double value, double notches, double min, double max, bool fine) {
    return ClampValue(value + notches * (fine ? FineNotchShare : NotchShare) * (max - min), min,
                      max);
}

double WheelNotches(int angleX, int angleY, bool fine) {
    return (angleY != 0 || !fine ? angleY : angleX) / 120.0;
}

TapAction TapCounter::Tap(std::chrono::steady_clock::time_point now) {
    const bool first = lastClick == std::chrono::steady_clock::time_point{};
    if (!first && now - lastClick < TapInterval) {
        ++clickCount;
    } else {
        clickCount = 1;
    }
    lastClick = now;
    if (clickCount == 2) {
        return TapAction::Reset;
    }
    if (clickCount >= 3) {
        clickCount = 0;
        return TapAction::OpenEntry;
    }
    return TapAction::None;
}

} // namespace tollwick::knob
