// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/envelope_freeze.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr double Rate = 44100;
constexpr std::size_t Bands = 4;

// Envelopes that keep moving: band b at sample i.
std::array<double, Bands> live(int i) {
    std::array<double, Bands> e{};
    for (std::size_t b = 0; b < Bands; ++b)
        e[b] = 0.5 + 0.4 * std::sin(0.001 * i * double(b + 1));
    return e;
}

// Runs the script (sample, frozen) over `n` samples and returns band 0's output per sample.
std::vector<double> run(const std::vector<std::pair<int, bool>>& script, int n,
                        engine::EnvelopeFreeze& f) {
    std::vector<double> out;
    std::size_t next = 0;
    for (int i = 0; i < n; ++i) {
        while (next < script.size() && script[next].first == i)
            f.SetFrozen(script[next++].second);
        auto e = live(i);
        f.Process(e);
        out.push_back(e[0]);
    }
    return out;
}

TEST(EnvelopeFreeze, HoldsThenComesBackWithoutAStep) {
    engine::EnvelopeFreeze f;
    f.Prepare(32, Rate);
    const int thaw = int(engine::EnvelopeFreeze::ThawMs * 1e-3 * Rate);
    const auto out = run({{1000, true}, {5000, false}}, 5000 + thaw + 10, f);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(out[std::size_t(i)], live(i)[0]);
    for (int i = 1000; i < 5000; ++i)
        ASSERT_EQ(out[std::size_t(i)], live(1000)[0]) << i;
    // The live envelope's own step is at most 0.0004 a sample; the thaw adds the gap's share.
    const double gap = std::abs(live(5000)[0] - live(1000)[0]);
    for (int i = 5000; i < 5000 + thaw + 10; ++i)
        ASSERT_LE(std::abs(out[std::size_t(i)] - out[std::size_t(i - 1)]),
                  4e-4 + gap / thaw + 1e-12)
            << i;
    EXPECT_EQ(out.back(), live(5000 + thaw + 9)[0]);
    EXPECT_TRUE(f.Idle());
}

// Frozen again mid-thaw, it holds what was heard then; thawed before a sample, nothing changes.
TEST(EnvelopeFreeze, RefreezeAndQuickToggle) {
    engine::EnvelopeFreeze f;
    f.Prepare(32, Rate);
    const int thaw = int(engine::EnvelopeFreeze::ThawMs * 1e-3 * Rate);
    const auto out = run({{100, true}, {2000, false}, {2000 + thaw / 2, true}}, 4000, f);
    const double midway = out[std::size_t(2000 + thaw / 2)];
    EXPECT_GT(std::abs(midway - live(100)[0]), 1e-3);
    EXPECT_GT(std::abs(midway - live(2000 + thaw / 2)[0]), 1e-3);
    EXPECT_EQ(out.back(), midway);

    engine::EnvelopeFreeze g;
    g.Prepare(32, Rate);
    const auto quick = run({{10, true}, {10, false}}, 20, g);
    EXPECT_EQ(quick[10], live(10)[0]);
    EXPECT_TRUE(g.Idle());
}

} // namespace
