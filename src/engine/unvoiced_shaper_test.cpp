// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/unvoiced_shaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

// The shaper's gain, in dB, for a sine at `hz`, once it has settled.
double gainDb(engine::UnvoicedShaper& shaper, double hz, double rate) {
    constexpr int N = 8192;
    double in = 0, out = 0;
    for (int i = 0; i < N; ++i) {
        const double x = std::sin(2 * std::numbers::pi * hz * i / rate);
        const double y = shaper.Next(x);
        if (i >= N / 2) {
            in += x * x;
            out += y * y;
        }
    }
    return 10 * std::log10(out / in);
}

// A 4th-order Butterworth: -3 dB at its corner, 24 dB per octave below it, flat above.
TEST(UnvoicedShaper, PassesTheVoiceAboveItsCornerOnly) {
    struct Case {
        double rate, hz, db, within;
    };
    for (const Case c : {Case{44100, 5000, -3.01, 0.05}, Case{44100, 1250, -48, 3},
                         Case{44100, 12000, 0, 0.3}, Case{96000, 5000, -3.01, 0.05},
                         // Below 11.1 kHz the corner moves down to 0.45 of the rate.
                         Case{8000, 3600, -3.01, 0.05}}) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz at " + std::to_string(c.rate));
        engine::UnvoicedShaper shaper;
        shaper.Prepare(c.rate);
        EXPECT_NEAR(gainDb(shaper, c.hz, c.rate), c.db, c.within);
    }
}

TEST(UnvoicedShaper, ResetForgetsWhatItHeard) {
    engine::UnvoicedShaper shaper;
    shaper.Prepare(44100);
    for (int i = 0; i < 100; ++i)
        shaper.Next(i % 2 == 0 ? 1 : -1);
    shaper.Reset();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(shaper.Next(0), 0.0);
}

} // namespace
