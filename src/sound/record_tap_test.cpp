// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/record_tap.h"

#include "audio/output_stream.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Runs a ring of 8 slots on a single thread and compares what comes out with OutputSample of what
// went in, so out-of-range values and NaN are checked as converted.
TEST(RecordTap, HandsOnTheSpeakersSamplesInOrderAndCountsWhatDidNotFit) {
    sound::RecordTap tap(8);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> in = {0.5, -2.0, nan, 1e-3, 3.0, -0.25};
    tap.Push(in);
    std::vector<float> out(4);
    // The span of 4 limits this Pop, which leaves 3.0 and -0.25 in the ring.
    ASSERT_EQ(tap.Pop(out), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], audio::OutputSample(in[i])) << i;
    // Wrapping round the end of the ring, and more than fits: 2 held + 6 room, 10 pushed.
    const std::vector<double> more = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    tap.Push(more);
    // The newest samples are lost, 0.7 to 1.0; those already held stay.
    EXPECT_EQ(tap.Dropped(), 4);
    std::vector<float> rest(16);
    ASSERT_EQ(tap.Pop(rest), 8u);
    EXPECT_EQ(rest[0], audio::OutputSample(3.0));
    EXPECT_EQ(rest[1], audio::OutputSample(-0.25));
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(rest[2 + i], audio::OutputSample(more[i])) << i;
    // An empty ring gives 0 at once.
    EXPECT_EQ(tap.Pop(rest), 0u);
}

} // namespace
