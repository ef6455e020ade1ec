// SPDX-License-Identifier: GPL-3.0-or-later
// How pointer input moves a knob's value, and how quick taps are counted.
#pragma once

#include <chrono>
#include <cstdint>

namespace tollwick::knob {

// x limited to min..max; min when max is below min. Any thread.
double ClampValue(double x, double min, double max);

// Units of drag that sweep a knob's range, and with Shift held for a fine adjustment.
inline constexpr double DragSweep = 200;
inline constexpr double FineDragSweep = 1000;

// The value after a drag of dy units (positive downwards) from value: `sweep` units sweep the
// range, and with step > 0 the result is the nearest multiple of step counted from zero
// (halves away from zero), clamped again. Any thread.
double DragValue(double value, double dy, double min, double max, double step,
                 double sweep = DragSweep);

// A drag of the dial, measured from the press: the value follows the distance the pointer has
// moved since then, so that a slow hand (many small events) moves the knob as far as a fast one.
struct DragGesture {
    // The knob's value at the press.
    double startValue = 0;
    // The pointer's y at the press, in units (positive downwards).
    double startY = 0;
    // Units that sweep the range: DragSweep, or FineDragSweep while Shift is held.
    double sweep = DragSweep;

    // The value with the pointer dy units below the press: DragValue over that whole distance,
    // and the start value itself when dy is 0. Any thread.
    double ValueAfter(double dy, double min, double max, double step) const;
};

// Share of the range that one wheel notch moves, and with Shift held.
inline constexpr double NotchShare = 0.05;
inline constexpr double FineNotchShare = 0.01;

// The value after a scroll of `notches` wheel notches (positive away from the user; a touchpad
// gives fractions): each moves NotchShare of the range, or FineNotchShare when fine. Not
// quantised, so that fine turns reach between the steps. Any thread.
double ScrollValue(double value, double notches, double min, double max, bool fine);

// Wheel notches in a wheel event's angle delta (120 a notch), positive away from the user. Some
// systems turn a wheel with Shift held into a horizontal scroll: with `fine`, a purely
// horizontal delta counts as the turn. Any thread.
double WheelNotches(int angleX, int angleY, bool fine);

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
inline constexpr std::chrono::milliseconds TapInterval{300};

} // namespace tollwick::knob
