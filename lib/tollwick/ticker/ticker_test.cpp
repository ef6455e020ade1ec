// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/ticker/ticker.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace tollwick::ticker {
namespace {

using namespace std::chrono_literals;

// Checks the tick arithmetic on fixed time points, and the waits and the loop against the real
// clock with bounds loose enough for a slow machine.
TEST(NextTick, SkipsTicksMissedDuringACycleAndKeepsThePhase) {
    const Clock::time_point t0{10s};
    struct Case {
        std::chrono::milliseconds period, now, want;
    };
    // A now exactly on the grid, 33 ms, gives the tick after it, 66; a now before last gives the
    // first tick; a zero period gives last back, without a division by zero.
    const std::vector<Case> cases = {
        {33ms, 0ms, 33ms},    {33ms, 5ms, 33ms},  {33ms, 33ms, 66ms}, {33ms, 40ms, 66ms},
        {33ms, 100ms, 132ms}, {33ms, -5ms, 33ms}, {10ms, 59ms, 60ms}, {0ms, 5ms, 0ms},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextTick(t0, t0 + c.now, c.period) - t0, c.want)
            << "period " << c.period.count() << " ms, cycle ended at +" << c.now.count();
    }
}

TEST(Waiter, EndsAtItsTimeOrAtOnceOnAStopRequest) {
    Waiter waiter;
    std::stop_source source;
    EXPECT_FALSE(waiter.For(source.get_token(), 1ms));

    const auto start = Clock::now();
    std::jthread stopper([&source] {
        std::this_thread::sleep_for(20ms);
        source.request_stop();
    });
    EXPECT_TRUE(waiter.For(source.get_token(), 1h));
    // Only has to tell a wait cut short after about 20 ms from one that ran its hour.
    EXPECT_LT(Clock::now() - start, 30s);
    EXPECT_TRUE(waiter.Until(source.get_token(), Clock::now() + 1h)); // already stopped
}

TEST(Every, RunsTheTaskUntilTheStopRequest) {
    std::stop_source source;
    int calls = 0;
    Every(source.get_token(), 1ms, [&] {
        // The stop comes from inside the task, so the next wait returns true and no fourth call
        // follows.
        if (++calls == 3) {
            source.request_stop();
        }
    });
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace tollwick::ticker
