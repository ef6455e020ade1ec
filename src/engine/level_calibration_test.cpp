// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/level_calibration.h"

#include "engine/vocoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

engine::simd::BandLanes bankOf(int bands, double rate) {
    engine::simd::BandLanes bank;
    bank.Assign(engine::ComputeBands(bands, engine::VocoderLowHz, engine::VocoderHighHz), rate,
                engine::EnvelopeAttackSeconds, engine::EnvelopeReleaseSeconds);
    return bank;
}

// Each measurement starts from silence and leaves none of itself behind: the makeups do not
// depend on what was measured before, and each bank is left as a block expects to find it.
TEST(LevelCalibration, EachBankIsMeasuredAloneAndLeftSilentAtOneStage) {
    constexpr double Rate = 44100;
    std::vector<engine::simd::BandLanes> banks;
    for (int bands : {4, 8, 16, 32})
        banks.push_back(bankOf(bands, Rate));
    engine::simd::BandLanes reference = bankOf(16, Rate);
    engine::LevelCalibration calibration;
    calibration.Measure(banks, reference, Rate);

    for (int stages = 1; stages <= int(engine::simd::BandLanes::MaxStages); ++stages) {
        for (std::size_t i = 0; i < banks.size(); ++i) {
            engine::simd::BandLanes alone = bankOf(int(banks[i].Count()), Rate);
            EXPECT_EQ(calibration.Makeup(stages, i), engine::MeasureMakeup(alone, Rate, stages));
            EXPECT_EQ(calibration.Makeups(stages)[i], calibration.Makeup(stages, i));
        }
        EXPECT_EQ(calibration.Reference(stages), calibration.Makeup(stages, 2)); // both 16 bands
        // Fewer bands pass less of the voice, so they need more gain.
        EXPECT_GT(calibration.Makeup(stages, 0), calibration.Makeup(stages, 3));
    }
    // A carrier through a bank whose envelopes are all zero adds nothing.
    std::vector<double> silence(512, 0.0), carrier(512, 0.5), out(512, 0.0);
    for (engine::simd::BandLanes& bank : banks) {
        EXPECT_EQ(bank.Stages(), 1u);
        engine::simd::ProcessBands(bank, silence.data(), carrier.data(), out.data(), out.size());
        for (double v : out)
            ASSERT_EQ(v, 0.0);
    }
}

} // namespace
