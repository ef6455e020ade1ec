// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/progress.h"

#include "render/notes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace render {
namespace {

using namespace std::chrono_literals;

// Covers both ends of the range and what lies beyond: three minutes done out of two stay at full,
// and a total of zero reads as complete.
TEST(ProgressLine, ShowsTheShareAndTheAudioTimes) {
    const std::int64_t minute = 60 * std::int64_t(SampleRate);
    const struct {
        std::int64_t done, total;
        const char* line;
    } cases[] = {
        {0, 2 * minute, "[------------------------------]   0%  0:00 / 2:00"},
        {minute / 2 + 7 * 44100 / 2, 2 * minute,
         "[########----------------------]  27%  0:33 / 2:00"},
        {2 * minute, 2 * minute, "[##############################] 100%  2:00 / 2:00"},
        {3 * minute, 2 * minute, "[##############################] 100%  2:00 / 2:00"},
        {0, 0, "[##############################] 100%  0:00 / 0:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressLine(c.done, c.total), c.line) << c.done << " of " << c.total;
}

TEST(Progress, DrawsOnlyAfterASecondAndNotTooOften) {
    // The times are made up and handed in, so the test waits for nothing. The hour keeps t0 away
    // from the clock's epoch, where lastDraw starts.
    const auto t0 = Progress::Clock::time_point{} + 1h;
    const std::int64_t total = 441000;
    std::ostringstream out;
    Progress p(out, true, total, t0);
    p.Update(1000, t0 + 500ms);
    EXPECT_EQ(out.str(), "");
    // Exactly Delay after the start already draws, since Update holds back only while less time
    // has passed.
    p.Update(44100, t0 + 1s);
    EXPECT_EQ(out.str(), "\r" + ProgressLine(44100, total));
    p.Update(50000, t0 + 1s + 50ms); // too soon after the last drawing
    EXPECT_EQ(out.str(), "\r" + ProgressLine(44100, total));
    // Likewise exactly Interval after the last drawing is late enough.
    p.Update(88200, t0 + 1s + 100ms);
    p.Finish(); // shows where it ended, and ends the line
    EXPECT_EQ(out.str(), "\r" + ProgressLine(44100, total) + "\r" + ProgressLine(88200, total) +
                             "\r" + ProgressLine(88200, total) + "\n");
}

TEST(Progress, StaysSilentWhenShortOrDisabled) {
    const auto t0 = Progress::Clock::time_point{} + 1h;
    std::ostringstream quick, disabled;
    Progress a(quick, true, 100, t0);
    // One millisecond short of Delay: nothing is drawn, so Finish has no line to end.
    a.Update(100, t0 + 999ms);
    a.Finish();
    Progress b(disabled, false, 100, t0);
    // Well past Delay, so the disabled flag alone keeps this one silent.
    b.Update(50, t0 + 5s);
    b.Finish();
    EXPECT_EQ(quick.str(), "");
    EXPECT_EQ(disabled.str(), "");
}

} // namespace
} // namespace render
