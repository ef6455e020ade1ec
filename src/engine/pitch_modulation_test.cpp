// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pitch_modulation.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr double Rate = 44100;

// From note 48 to 60, the glide passes half the interval at half its time: 40..60 ms for 100 ms.
TEST(Portamento, PassesHalfTheIntervalAtHalfItsTime) {
    struct Case {
        double from, to, ms;
    };
    for (const Case c :
         {Case{48, 60, 100}, Case{60, 48, 100}, Case{48, 60, 30}, Case{60, 61, 1000}}) {
        engine::Portamento p;
        const int samples = int(c.ms * 1e-3 * Rate);
        p.Start(c.from, c.to, samples);
        const double startRatio = p.Next();
        // The first sample has taken its first step.
        EXPECT_NEAR(std::log2(startRatio) * 12, (c.from - c.to) * (1 - 1.0 / samples), 1e-9);
        // Startup already took the first step, so index i is step i + 1 and the last pass reads
        // one sample beyond the glide. At 4410 samples the half falls on step 2205, i = 2204 or
        // 49.98 ms, inside the 0.05 ms tolerance.
        int half = -1;
        for (int i = 1; i <= samples; ++i) {
            const double semis = std::log2(p.Next()) * 12; // from the target
            if (half < 0 && std::abs(semis) <= std::abs(c.from - c.to) / 2)
                half = i;
        }
        EXPECT_NEAR(half * 1e3 / Rate, c.ms / 2, 0.05) << c.from << " to " << c.to;
        EXPECT_TRUE(p.Steady());
        // Exact equality holds because the glide's last step assigns its target of 0 instead of
        // adding up to it.
        EXPECT_EQ(p.Next(), 1);
    }
    engine::Portamento none;
    none.Start(48, 60, 0);
    EXPECT_EQ(none.Next(), 1);
}

TEST(Vibrato, DepthRateAndModWheel) {
    struct Case {
        double rateHz, depthCents, wheel, wantCents;
    };
    for (const Case c : {Case{5, 20, 0, 20}, Case{2, 0, 1, engine::Vibrato::ModWheelCents},
                         Case{6, 10, 0.5, 10 + 0.5 * engine::Vibrato::ModWheelCents}}) {
        engine::Vibrato v;
        v.Set(c.rateHz, c.depthCents, Rate);
        v.SetModWheel(c.wheel);
        EXPECT_FALSE(v.Off());
        // The three rates divide 44100 evenly, into 8820, 22050 and 7350 samples, so one period
        // later the phase is back at its start, but for rounding.
        const int period = int(std::lround(Rate / c.rateHz));
        std::vector<double> ratios(std::size_t(2 * period), 1.0);
        v.Process(ratios);
        double hi = 0, lo = 1e9;
        for (double r : ratios) {
            hi = std::max(hi, r);
            lo = std::min(lo, r);
        }
        EXPECT_NEAR(std::log2(hi) * 1200, c.wantCents, 1e-3);
        EXPECT_NEAR(std::log2(lo) * 1200, -c.wantCents, 1e-3);
        // The ratio is computed from the phase before it advances, so the first sample sees sin 0.
        EXPECT_DOUBLE_EQ(ratios[0], 1); // it starts at the note's own pitch
        EXPECT_NEAR(ratios[std::size_t(period)], 1, 1e-9);
        // The sine peaks a quarter period in; 22050 / 4 truncates to 5512, half a sample early,
        // which the tolerance absorbs.
        EXPECT_NEAR(ratios[std::size_t(period / 4)], hi, 1e-6);
    }
    engine::Vibrato off;
    off.Set(5, 0, Rate);
    off.SetModWheel(-1); // out of range: no wheel
    EXPECT_TRUE(off.Off());
}

TEST(Detune, CopiesEitherSideAtEqualPower) {
    const auto none = engine::MakeDetune(0);
    EXPECT_EQ(none.down, 1);
    EXPECT_EQ(none.up, 1);
    EXPECT_EQ(none.gain, 1);
    const auto d = engine::MakeDetune(12);
    EXPECT_NEAR(std::log2(d.up) * 1200, 12, 1e-9);
    EXPECT_NEAR(std::log2(d.down) * 1200, -12, 1e-9);
    // The three copies' summed power equals that of one voice at unity gain.
    EXPECT_NEAR(3 * d.gain * d.gain, 1, 1e-12);
}

} // namespace
