// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/knob/motion.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace tollwick::knob;
using namespace std::chrono_literals;

// Checks the pure functions that turn drags, wheel notches and limits into knob values, and the
// counter that turns timed clicks into actions. The value tests pass plain numbers, with no widget
// involved. The tap test feeds made-up time points to the counter, so nothing waits on real time.
// Table rows carry a sentence that is printed when the row fails.
struct MoveCase {
    const char* what;
    double value, dy, min, max, step;
    double want;
};

// dy grows downwards, so a negative dy raises the value. On 0..1, moving 2 up adds 2/200 = 0.01.
TEST(DragValue, SweepsTheRangeOver200UnitsAndQuantisesFromZero) {
    // In the row counted from zero, 0.1 plus 20/200 gives 0.2, which rounds to 0.25; counting from
    // min would give 0.1. In the row past the end, 0.8 + 0.09 = 0.89 rounds to 1.0 and is then
    // limited to 0.9, so an end may be returned although it is no multiple of the step.
    const MoveCase cases[] = {
        {"2 up is one step", 0, -2, 0, 1, 0.01, 0.01},
        {"200 up from min reaches max", 0, -200, 0, 1, 0.01, 1},
        {"against the top end", 1, -2, 0, 1, 0.01, 1},
        {"against the bottom end", 0, 2, 0, 1, 0.01, 0},
        {"under half a step stays", 0.5, 0.5, 0, 1, 0.01, 0.5},
        {"step 0 is not quantised", 0, -1, 0, 1, 0, 0.005},
        {"negative step is not quantised", 0, -1, 0, 1, -0.1, 0.005},
        {"half a step rounds up", 0, -25, 0, 1, 0.25, 0.25},
        {"under half a step rounds down", 0, -24, 0, 1, 0.25, 0},
        {"halves away from zero below zero", 0, 25, -1, 1, 0.5, -0.5},
        {"multiples counted from zero, not min", 0.1, -20, 0.1, 1.1, 0.25, 0.25},
        {"a multiple past the end comes back", 0.8, -20, 0, 0.9, 0.25, 0.9},
        {"empty range stays at min", 3, -50, 3, 3, 0.1, 3},
        {"horizontal-only movement", 0.42, 0, 0, 1, 0.01, 0.42},
        {"step too fine to divide by", 0.5, 0, 0, 1, 5e-324, 0.5},
    };
    for (const MoveCase& c : cases) {
        EXPECT_DOUBLE_EQ(DragValue(c.value, c.dy, c.min, c.max, c.step), c.want) << c.what;
    }
    // The fine sweep: ten units a step where two were.
    EXPECT_DOUBLE_EQ(DragValue(0.5, -10, 0, 1, 0.01, FineDragSweep), 0.51);
    // Four units add only 0.004 here, under half a step, so the value rounds back to 0.5.
    EXPECT_DOUBLE_EQ(DragValue(0.5, -4, 0, 1, 0.01, FineDragSweep), 0.5);
    // The panel's steps land exactly on the step's multiples.
    EXPECT_EQ(DragValue(0, -2, 0, 1, 0.01), 0.01);
}

TEST(DragValue, QuarterStepsGiveOnlyQuarters) {
    for (double start : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        // Going past 200 units both ways pushes each start value against both ends.
        for (double dy = -260; dy <= 260; dy += 0.7) {
            const double v = DragValue(start, dy, 0, 1, 0.25);
            // Multiples of 0.25 are exact in binary, so the comparison needs no tolerance.
            EXPECT_EQ(v * 4, std::round(v * 4)) << start << " " << dy;
            EXPECT_TRUE(v >= 0 && v <= 1) << start << " " << dy;
        }
    }
}

// On 0..10 a notch is 0.5, so three notches down take 5 to 3.5. On -12..12 a fine notch is 24/100
// = 0.24.
TEST(ScrollValue, MovesATwentiethOfTheRangeANotchOrAHundredthWhenFine) {
    struct Case {
        const char* what;
        double value, notches, min, max;
        bool fine;
        double want;
    };
    const Case cases[] = {
        {"one notch on the panel", 0.7, 1, 0, 1, false, 0.75},
        {"one fine notch", 0.7, 1, 0, 1, true, 0.71},
        {"downwards on 0..10", 5, -3, 0, 10, false, 3.5},
        {"fine on -12..12", 0, -1, -12, 12, true, -0.24},
        {"not quantised", 0.003, 1, 0, 1, false, 0.053},
        {"a touchpad's tenth of a notch", 0, 0.1, 0, 1, false, 0.005},
        {"clamped at the top", 9.9, 1, 0, 10, false, 10},
        {"clamped at the bottom", 0.01, -1, 0, 1, true, 0},
        {"empty range", 3, 5, 3, 3, false, 3},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ScrollValue(c.value, c.notches, c.min, c.max, c.fine), c.want, 1e-12) << c.what;
    }
}

TEST(ClampValue, LimitsAndPrefersMinWhenTheRangeIsInverted) {
    EXPECT_EQ(ClampValue(5, 0, 1), 1);
    EXPECT_EQ(ClampValue(-5, 0, 1), 0);
    EXPECT_EQ(ClampValue(0.5, 0, 1), 0.5);
    // With min above max the result is min; std::clamp would be undefined for such limits.
    EXPECT_EQ(ClampValue(0.5, 1, 0), 1);
}

TEST(TapCounter, CountsTapsLessThan300msApart) {
    struct Case {
        const char* what;
        std::vector<std::chrono::milliseconds> gaps; // before each tap after the first
        std::vector<TapAction> want;
    };
    using enum TapAction;
    const Case cases[] = {
        {"single tap", {}, {None}},
        {"299 ms is a double-click", {299ms}, {None, Reset}},
        {"300 ms is two single taps", {300ms}, {None, None}},
        {"triple-click", {100ms, 100ms}, {None, Reset, OpenEntry}},
        {"fourth and fifth quick taps start again",
         {100ms, 100ms, 100ms, 100ms},
         {None, Reset, OpenEntry, None, Reset}},
        {"a pause restarts the burst", {100ms, 400ms, 100ms}, {None, Reset, None, Reset}},
    };
    for (const Case& c : cases) {
        // A fresh counter for each row keeps one burst from running into the next.
        TapCounter t;
        // Soon after the clock's epoch: the very first tap must still count one.
        auto now = std::chrono::steady_clock::time_point{} + 50ms;
        // The first tap has no gap before it, so want holds one entry more than gaps.
        std::vector<TapAction> got{t.Tap(now)};
        for (auto gap : c.gaps) {
            now += gap;
            got.push_back(t.Tap(now));
        }
        EXPECT_EQ(got, c.want) << c.what;
    }
}

} // namespace
