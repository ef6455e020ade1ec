// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voice_gate.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double Rate = 44100;

double dbfs(std::span<const double> x) {
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return 10 * std::log10(sum / double(x.size()) + 1e-300);
}

// Gaussian noise at `db` dBFS RMS.
std::vector<double> noise(std::size_t n, double db, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0, std::pow(10.0, db / 20));
    std::vector<double> v(n);
    for (double& x : v)
        x = d(gen);
    return v;
}

// A phrase (a sine at -20 dBFS), then room noise: the phrase passes, the noise does not.
TEST(VoiceGate, PhrasesPassAndTheNoiseBetweenThemDoesNot) {
    struct Case {
        double thresholdDb, noiseDb;
        bool noisePasses;
    };
    for (const Case c : {Case{-40, -50, false}, Case{-40, -30, true}, Case{-60, -50, true},
                         Case{-30, -40, false}}) {
        engine::VoiceGate g;
        g.Prepare(Rate);
        g.SetThreshold(c.thresholdDb);
        const std::size_t n = std::size_t(Rate / 2);
        std::vector<double> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = std::pow(10.0, -20 / 20.0) * std::sqrt(2) *
                   std::sin(2 * std::numbers::pi * 200 * double(i) / Rate);
        const auto room = noise(n, c.noiseDb, 7);
        x.insert(x.end(), room.begin(), room.end());
        std::vector<double> y = x;
        g.Process(y);
        const auto phrase =
            std::span(y).subspan(std::size_t(0.02 * Rate), n - std::size_t(0.02 * Rate));
        EXPECT_NEAR(dbfs(phrase), -20, 0.05) << c.thresholdDb << " dBFS";
        // Once the detector has fallen and the hold and the close have run (about 90 ms).
        const auto after = std::span(y).subspan(n + std::size_t(0.15 * Rate));
        if (c.noisePasses)
            EXPECT_NEAR(dbfs(after), c.noiseDb, 0.3) << c.thresholdDb << " dBFS";
        else
            EXPECT_LT(dbfs(after), -70) << c.thresholdDb << " dBFS";
    }
}

// Between the close and the open levels the gate stays as it was.
TEST(VoiceGate, Hysteresis) {
    engine::VoiceGate g;
    g.Prepare(Rate);
    g.SetThreshold(-40);
    auto between = noise(std::size_t(Rate / 4), -43, 1);
    g.Process(between);
    EXPECT_FALSE(g.Open());
    EXPECT_EQ(g.Gain(), 0);
    auto loud = noise(std::size_t(Rate / 10), -30, 2);
    g.Process(loud);
    EXPECT_TRUE(g.Open());
    between = noise(std::size_t(Rate / 4), -43, 3);
    g.Process(between);
    EXPECT_TRUE(g.Open());
    EXPECT_EQ(g.Gain(), 1);
    g.Reset();
    EXPECT_FALSE(g.Open());
}

} // namespace
