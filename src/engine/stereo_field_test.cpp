// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/stereo_field.h"

#include "engine/voice.h"
#include "support/agreement.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

constexpr double Rate = 44100;

struct Channels {
    std::vector<double> mid, left, right;
};

// A held chord of saws (C, E, G): the mid is their sum, the side each weighted by its pan.
Channels chord(double width, double ensemble, std::size_t n) {
    std::vector<double> mid(n), side(n);
    for (std::uint8_t note : {48, 52, 55}) {
        const double f = engine::MidiNoteToFreq(note) / Rate;
        for (std::size_t i = 0; i < n; ++i) {
            const double p = f * double(i);
            const double v = 2 * (p - std::floor(p)) - 1;
            mid[i] += v;
            side[i] += engine::NotePan(note) * v;
        }
    }
    engine::StereoField field;
    field.Prepare(Rate);
    field.Set(width, ensemble);
    field.Reset(); // start at the set values, not gliding to them
    Channels c{mid, std::vector<double>(n), std::vector<double>(n)};
    field.Process(mid, side, c.left, c.right);
    return c;
}

double power(std::span<const double> x) {
    double s = 0;
    for (double v : x)
        s += v * v;
    return s;
}

TEST(StereoField, WidthDecorrelatesAndTheMonoSumKeepsItsLevel) {
    struct Case {
        double width, ensemble, maxCorrelation;
    };
    const std::size_t n = std::size_t(Rate);
    for (const Case c : {Case{1, 0, 0.8}, Case{1, 1, 0.8}}) {
        const auto ch = chord(c.width, c.ensemble, n);
        const std::span l(ch.left), r(ch.right);
        EXPECT_LT(engine::test::Correlation(l, r), c.maxCorrelation)
            << c.width << ", " << c.ensemble;
        std::vector<double> sum(n), twiceMid(n);
        for (std::size_t i = 0; i < n; ++i) {
            sum[i] = ch.left[i] + ch.right[i];
            twiceMid[i] = 2 * ch.mid[i];
        }
        EXPECT_NEAR(10 * std::log10(power(sum) / power(twiceMid)), 0, 0.01);
    }
}

TEST(StereoField, WidthZeroGivesTheMonoSoundInBothChannels) {
    for (double ensemble : {0.0, 1.0}) {
        const auto ch = chord(0, ensemble, 20000);
        EXPECT_EQ(ch.left, ch.mid);
        EXPECT_EQ(ch.right, ch.mid);
    }
}

// The ensemble alone moves the sound: its taps are heard, not only the voices' pans.
TEST(StereoField, EnsembleAddsModulatedCopies) {
    const auto dry = chord(1, 0, 20000);
    const auto wet = chord(1, 1, 20000);
    std::vector<double> diff(20000);
    for (std::size_t i = 0; i < diff.size(); ++i)
        diff[i] = wet.left[i] - dry.left[i];
    EXPECT_GT(power(diff), 0.05 * power(dry.left));
}

} // namespace
