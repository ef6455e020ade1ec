// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tone_filter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

namespace {

// A whole number, so that int(Rate) in gainDb is exactly one second of samples.
constexpr double Rate = 44100;

// The filter's steady gain in dB for a sine at `hz`, after a second to settle.
double gainDb(engine::ToneFilter f, double hz) {
    double peakIn = 0, peakOut = 0;
    for (int i = 0; i < 2 * int(Rate); ++i) {
        const double x = std::sin(2 * std::numbers::pi * hz * i / Rate);
        const double y = f.Process(x);
        // The first second is run but not measured, which leaves the filter's starting transient
        // out of the peaks.
        if (i >= int(Rate)) {
            peakIn = std::max(peakIn, std::abs(x));
            peakOut = std::max(peakOut, std::abs(y));
        }
    }
    // Dividing by the input's measured peak, not by 1, allows for samples that miss the sine's
    // crest.
    return 20 * std::log10(peakOut / peakIn);
}

TEST(ToneFilter, Responses) {
    using Mode = engine::ToneFilter::Mode;
    // At the cutoff this filter's gain equals q, so sqrt(0.5) reads -3.01 dB there and q 20 reads
    // 26.0 dB.
    const double butterworth = std::sqrt(0.5);
    struct Case {
        Mode mode;
        double cutoff, q, hz, wantDb, tolDb;
    };
    // Two poles fall about 12 dB per octave: the high-pass at 20 Hz, two octaves below its 80 Hz
    // cutoff, reads about -24 dB.
    const Case cases[] = {
        {Mode::LowPass, 1000, butterworth, 100, 0, 0.05},
        {Mode::LowPass, 1000, butterworth, 1000, -3.01, 0.05},
        {Mode::LowPass, 1000, butterworth, 10000, -43.3, 0.2}, // steeper than analogue near Nyquist
        {Mode::LowPass, 1000, engine::ResonanceQ(1), 1000, 26.0, 0.1}, // q 20 at the cutoff
        {Mode::HighPass, engine::VoiceHighPassHz, butterworth, 80, -3.01, 0.05},
        {Mode::HighPass, engine::VoiceHighPassHz, butterworth, 20, -24.1, 0.3},
        {Mode::HighPass, engine::VoiceHighPassHz, butterworth, 1000, 0, 0.05},
    };
    for (const Case& c : cases) {
        // Each case needs a new filter, since Set keeps the state and the last case's sound would
        // carry over.
        engine::ToneFilter f;
        f.Set(c.mode, c.cutoff, c.q, Rate);
        EXPECT_NEAR(gainDb(f, c.hz), c.wantDb, c.tolDb)
            << (c.mode == Mode::LowPass ? "low" : "high") << "-pass " << c.cutoff << " Hz, q "
            << c.q << ", at " << c.hz << " Hz";
    }
}

TEST(ToneFilter, KnobMappings) {
    EXPECT_DOUBLE_EQ(engine::BrightnessCutoffHz(0), 50);
    EXPECT_NEAR(engine::BrightnessCutoffHz(1), 20000, 1e-9);
    EXPECT_NEAR(engine::BrightnessCutoffHz(0.5), 1000, 1e-9);
    // A brightness beyond the range is clamped, so 7 acts as 1.
    EXPECT_DOUBLE_EQ(engine::BrightnessCutoffHz(7), engine::BrightnessCutoffHz(1));
    EXPECT_NEAR(engine::ResonanceQ(0), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(engine::ResonanceQ(1), 20, 1e-12);
}

// A cutoff that jumps about every sample, at full resonance, leaves the output bounded.
TEST(ToneFilter, StableUnderFastSweeps) {
    engine::ToneFilter f;
    // The fixed seed gives the same sequence of cutoffs and inputs on each run, so a failure can
    // be repeated.
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(0, 1);
    double peak = 0;
    for (int i = 0; i < 200000; ++i) {
        // Only the coefficients change here. The integrators keep their values across the jump,
        // and that is what the test puts under strain.
        f.Set(engine::ToneFilter::Mode::LowPass, engine::BrightnessCutoffHz(u(gen)),
              engine::ResonanceQ(1), Rate);
        peak = std::max(peak, std::abs(f.Process(2 * u(gen) - 1)));
    }
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_LT(peak, 100);
    f.Reset();
    // With both integrators at zero, a zero input gives an exact zero, so no tolerance is needed.
    EXPECT_EQ(f.Process(0), 0);
}

} // namespace
