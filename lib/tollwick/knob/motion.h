// SPDX-License-Identifier: GPL-3.0-or-later
// How pointer input moves a knob's value, and how quick taps are counted.
#pragma once

#include <chrono>
#include <cstdint>

namespace tollwick::knob {

// x limited to min..max; min when max is below min. Any thread.
double ClampValue(double x, double min, double max);

// The value after a drag of dy units (positive downwards) from value: 200 units sweep the
// range, and with step > 0 the result is the nearest multiple of step counted from zero
// (halves away from zero), clamped again. Any thread.
double DragValue(double value, double dy, double min, double max, double step);

// A drag of the dial, measured from the press: the value follows the distance the pointer has
// moved since then, so that a slow hand (many small events) moves the knob as far as a fast one.
struct DragGesture {
    // The knob's value at the press.
    double startValue = 0;
    // The pointer's y at the press, in units (positive downwards).
    double startY = 0;

    // The value with the pointer dy units below the press: DragValue over that whole distance,
    // and the start value itself when dy is 0. Any thread.
    double ValueAfter(double dy, double min, double max, double step) const;
};

// The value after a scroll of dy units (positive away from the user; one wheel notch is 25):
// each unit moves step, or a hundredth of the range when step is exactly 0. Not quantised.
// Any thread.
double ScrollValue(double value, double dy, double min, double max, double step);

// What a tap on the dial does.
enum class TapAction { None, Reset, OpenEntry };

// Counts quick taps on the dial: taps less than 300 ms apart form one burst.
struct TapCounter {
    // The taps counted in the current burst.
    std::int64_t clickCount = 0;
    // The time of the previous tap; the epoch before the first one.
    std::chrono::steady_clock::time_point lastClick{};

    // Counts a tap at now (monotonic clock): the second tap of a burst resets, the third
    // opens the entry and starts the count again. Event thread.
    TapAction Tap(std::chrono::steady_clock::time_point now);
};

// Longest gap between two taps of one burst (exclusive).
inline constexpr std::chrono::milliseconds tapInterval{300};

} // namespace tollwick::knob
