// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/envelope.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Checks the follower's coefficients, then steps it by hand through attack, release, equal input
// and reset, comparing each envelope with the recurrence worked out from those coefficients.
TEST(EnvelopeFollower, Coefficients) {
    auto e = engine::NewEnvelopeFollower(0.005, 0.02, 44100);
    EXPECT_DOUBLE_EQ(e.AttackCoeff(), std::exp(-1 / (0.005 * 44100)));
    EXPECT_DOUBLE_EQ(e.ReleaseCoeff(), std::exp(-1 / (0.02 * 44100)));
    EXPECT_EQ(e.Envelope(), 0);
}

TEST(EnvelopeFollower, AttackThenReleaseThenEqualInput) {
    auto e = engine::NewEnvelopeFollower(0.005, 0.02, 44100);
    const double a = e.AttackCoeff();
    const double r = e.ReleaseCoeff();
    // From envelope 0 the old value adds nothing, which leaves 1 - a.
    EXPECT_DOUBLE_EQ(e.Process(1.0), 1 - a);
    EXPECT_DOUBLE_EQ(e.Process(-1.0), (1 - a) * 1 + a * (1 - a)); // magnitude, still attacking
    double env = e.Envelope();
    // Zero never exceeds the envelope, so each step just scales it by r.
    for (int i = 0; i < 5; ++i) {
        env = r * env;
        EXPECT_NEAR(e.Process(0.0), env, 1e-15);
    }
    // An input equal to the envelope takes the release branch and changes nothing.
    const double before = e.Envelope();
    EXPECT_DOUBLE_EQ(e.Process(-before), (1 - r) * before + r * before);
    e.Reset();
    EXPECT_EQ(e.Envelope(), 0);
    // Matches the first sample again, so no history survives Reset.
    EXPECT_DOUBLE_EQ(e.Process(1.0), 1 - a);
}

} // namespace
