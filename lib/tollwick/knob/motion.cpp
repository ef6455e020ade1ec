// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/knob/motion.h"

#include <algorithm>
#include <cmath>

namespace tollwick::knob {

double ClampValue(double x, double min, double max) {
    return std::max(min, std::min(max, x));
}

double DragValue(double value, double dy, double min, double max, double step) {
    double v = ClampValue(value - dy * (max - min) / 200, min, max);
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
    return DragValue(startValue, dy, min, max, step);
}

double ScrollValue(double value, double dy, double min, double max, double step) {
    const double s = (step == 0) ? (max - min) / 100 : step;
    return ClampValue(value + dy * s, min, max);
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
