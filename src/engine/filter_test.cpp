// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filter.h"
#include "engine/vocoder.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

constexpr double Rate = 44100;

TEST(ComputeBands, OneBandSpansTheWholeRange) {
    auto bands = engine::ComputeBands(1, 80, 12000);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_NEAR(bands[0].Center, std::sqrt(80.0 * 12000.0), 1e-9);
    EXPECT_NEAR(bands[0].Bandwidth, 12000.0 - 80.0, 1e-9);
}

TEST(ComputeBands, SixteenBandsShareTheEdgeRatioAndQuality) {
    auto bands = engine::ComputeBands(16, 80, 12000);
    ASSERT_EQ(bands.size(), 16u);
    const double r = std::pow(150.0, 1.0 / 16);
    // First band 80 .. 80r, last band 12000/r .. 12000: recover the edges from centre and width.
    auto edges = [](const engine::BandSpec& b) {
        // f2 - f1 = w and f1 * f2 = c^2
        const double f1 =
            (-b.Bandwidth + std::sqrt(b.Bandwidth * b.Bandwidth + 4 * b.Center * b.Center)) / 2;
        return std::pair{f1, f1 + b.Bandwidth};
    };
    auto [lo0, hi0] = edges(bands.front());
    auto [loN, hiN] = edges(bands.back());
    EXPECT_NEAR(lo0, 80, 1e-9);
    EXPECT_NEAR(hi0, 80 * r, 1e-9);
    EXPECT_NEAR(loN, 12000 / r, 1e-6);
    EXPECT_NEAR(hiN, 12000, 1e-6);
    const double q = std::sqrt(r) / (r - 1);
    for (const auto& b : bands)
        EXPECT_NEAR(b.Center / b.Bandwidth, q, 1e-9);
}

TEST(ComputeBands, NoBandsForZeroOrNegativeCount) {
    EXPECT_TRUE(engine::ComputeBands(0, 80, 12000).empty());
    EXPECT_TRUE(engine::ComputeBands(-3, 80, 12000).empty());
}

// Steady-state peak of the filter's output for a unit sine at `freq`.
double sinePeak(engine::BandPassFilter& f, double freq) {
    double peak = 0;
    const int n = static_cast<int>(Rate); // one second: long past the transient
    for (int i = 0; i < n; ++i) {
        const double y = f.Process(std::sin(2 * std::numbers::pi * freq * i / Rate));
        if (i > n / 2)
            peak = std::max(peak, std::abs(y));
    }
    return peak;
}

TEST(BandPassFilter, GainAtCentreIsItsQuality) {
    for (int count : {4, 16, 32}) {
        for (const auto& b : engine::ComputeBands(count, 80, 12000)) {
            if (b.Center > 3000)
                continue; // the digital filter's centre drifts towards Nyquist
            auto f = engine::NewBandPassFilter(b.Center, b.Bandwidth, Rate);
            const double q = b.Center / b.Bandwidth;
            EXPECT_NEAR(sinePeak(f, b.Center), q, 0.03 * q) << count << " bands at " << b.Center;
            auto off = engine::NewBandPassFilter(b.Center, b.Bandwidth, Rate);
            EXPECT_LT(sinePeak(off, b.Center * 4), 0.5 * q);
        }
    }
}

TEST(BandPassFilter, ReconfigureKeepsStateAndResetClearsIt) {
    auto f = engine::NewBandPassFilter(1000, 200, Rate);
    auto g = engine::NewBandPassFilter(500, 100, Rate);
    for (int i = 0; i < 100; ++i) {
        f.Process(i % 7 - 3.0);
        g.Process(i % 7 - 3.0);
    }
    g.Reconfigure(1000, 200, Rate);
    EXPECT_EQ(g.F(), f.F());
    EXPECT_EQ(g.Q(), f.Q());
    EXPECT_NE(g.Process(0.0), f.Process(0.0)); // different histories survive

    f.Reset();
    auto fresh = engine::NewBandPassFilter(1000, 200, Rate);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(f.Process(std::sin(i * 0.1)), fresh.Process(std::sin(i * 0.1)));
}

TEST(BandPassFilter, StepsInOrder) {
    // Worked by hand: f = 2 sin(pi/4) = sqrt 2 at a quarter of the rate, q = 2.
    auto f = engine::NewBandPassFilter(Rate / 4, Rate / 8, Rate);
    const double s = std::sqrt(2.0);
    // low = 0, high = 1 - 0 - 0 = 1, band = s
    EXPECT_NEAR(f.Process(1.0), s, 1e-12);
    // low = 0 + s*s = 2, high = 0 - 2 - s/2, band = s + s*high
    EXPECT_NEAR(f.Process(0.0), s + s * (-2 - s / 2), 1e-12);
}

} // namespace
