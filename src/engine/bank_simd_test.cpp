// SPDX-License-Identifier: GPL-3.0-or-later
// The band lanes with their filters in series: a plain cascade of the scalar filters computed
// here is the reference on every instruction set, and each added stage steepens the skirts by
// the same number of decibels while the centre keeps its gain.
#include "engine/bank_simd.h"

#include "carrier/timbre_simd.h"
#include "engine/envelope.h"
#include "engine/vocoder.h"
#include "support/agreement.h"

#include <cmath>
#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <numbers>
#include <random>

namespace {

constexpr double Rate = 44100;

// Runs the lanes over mod and car in blocks of `block`, from zero states.
std::vector<double> runLanes(std::span<const engine::BandSpec> bands, std::size_t stages,
                             const std::vector<double>& mod, const std::vector<double>& car,
                             std::size_t block, bool smooth = false) {
    engine::simd::BandLanes lanes;
    lanes.Assign(bands, Rate, engine::EnvelopeAttackSeconds, engine::EnvelopeReleaseSeconds);
    lanes.SetStages(stages);
    lanes.SetSmoothEnvelope(smooth);
    std::vector<double> out(mod.size(), 0.0);
    for (std::size_t pos = 0; pos < mod.size(); pos += block)
        engine::simd::ProcessBands(lanes, mod.data() + pos, car.data() + pos, out.data() + pos,
                                   std::min(block, mod.size() - pos));
    return out;
}

// The same bank from the scalar filters and followers: each stage after the first takes the one
// before it over the band's q; a smooth envelope hears the last analysis filter's band-pass and
// low-pass outputs as one amplitude, times 2/pi.
std::vector<double> plainCascade(std::span<const engine::BandSpec> bands, std::size_t stages,
                                 const std::vector<double>& mod, const std::vector<double>& car,
                                 bool smooth = false) {
    std::vector<double> out(mod.size(), 0.0);
    for (const engine::BandSpec& b : bands) {
        std::vector<engine::BandPassFilter> analysis(
            stages, engine::NewBandPassFilter(b.Center, b.Bandwidth, Rate));
        std::vector<engine::BandPassFilter> synthesis = analysis;
        engine::EnvelopeFollower env = engine::NewEnvelopeFollower(
            engine::EnvelopeAttackSeconds, engine::EnvelopeReleaseSeconds, Rate);
        const double invQ = 1 / analysis[0].Q();
        for (std::size_t i = 0; i < mod.size(); ++i) {
            double a = analysis[0].Process(mod[i]);
            double s = synthesis[0].Process(car[i]);
            for (std::size_t k = 1; k < stages; ++k) {
                a = analysis[k].Process(a * invQ);
                s = synthesis[k].Process(s * invQ);
            }
            const double low = analysis[stages - 1].Low();
            const double heard = smooth ? std::sqrt(a * a + low * low) * 2 / std::numbers::pi : a;
            out[i] += env.Process(heard) * s;
        }
    }
    return out;
}

TEST(BandLanes, StagesInSeriesMatchAPlainCascadeOnEveryInstructionSet) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    std::vector<double> mod(4410), car(4410);
    for (std::size_t i = 0; i < mod.size(); ++i) {
        mod[i] = (i / 1000) % 3 == 2 ? 0 : noise(gen);
        car[i] = 2 * std::fmod(double(i) * 110 / Rate, 1.0) - 1;
    }
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        // 5 leaves part of a vector as padding.
        for (int count : {5, 16}) {
            const std::vector<engine::BandSpec> bands = engine::ComputeBands(count, 80, 12000);
            for (std::size_t stages : {1u, 2u, 3u}) {
                for (const bool smooth : {false, true}) {
                    const std::vector<double> plain = plainCascade(bands, stages, mod, car, smooth);
                    for (std::size_t block : {7u, 4410u})
                        EXPECT_EQ(engine::test::Disagreement(
                                      runLanes(bands, stages, mod, car, block, smooth), plain),
                                  "")
                            << count << " bands, " << stages << " stages, smooth " << smooth
                            << ", blocks of " << block << " on " << carrier::simd::TargetName();
                }
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(BandLanes, EachStageSteepensTheSkirtsAlikeAndKeepsTheCentre) {
    // One band of a 16-band layout (q about 3.2) at 1 kHz; voice and carrier the same tone.
    const engine::BandSpec band{1000, 1000 * (std::exp2(0.23) - std::exp2(-0.23))};
    auto levelDb = [&](double hz, std::size_t stages) {
        std::vector<double> tone(16384);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = std::sin(2 * std::numbers::pi * hz * double(i) / Rate);
        const std::vector<double> out = runLanes(std::span(&band, 1), stages, tone, tone, 4096);
        double sum = 0;
        for (std::size_t i = 8192; i < out.size(); ++i)
            sum += out[i] * out[i];
        return 10 * std::log10(sum / 8192);
    };
    const double centre = levelDb(1000, 1);
    double drop = 0; // from one stage count to the next, an octave above the centre
    for (std::size_t stages : {2u, 3u}) {
        EXPECT_NEAR(levelDb(1000, stages), centre, 0.5) << stages << " stages at the centre";
        const double step = levelDb(2000, stages - 1) - levelDb(2000, stages);
        // Through analysis and synthesis a stage takes twice its own skirt, some 2 x 13 dB.
        EXPECT_GT(step, 20) << stages << " stages";
        if (drop > 0) {
            EXPECT_NEAR(step, drop, 1) << "the same steepening from each stage";
        }
        drop = step;
    }
}

TEST(BandLanes, SmoothEnvelopeHoldsStillOnATone) {
    // A steady tone at a low band's centre, followed fast (1 ms attack, 3 ms release, as the
    // clarity set does): the rectified envelope ripples at twice the tone (14% here), the smooth
    // one hardly moves and reads 2/pi of the band's output amplitude, whatever the stages.
    const engine::BandSpec band{300, 300 * (std::exp2(0.23) - std::exp2(-0.23))};
    struct Seen {
        double mean, ripple; // ripple: (largest - smallest) / mean
    };
    auto follow = [&](bool smooth, std::size_t stages) {
        engine::simd::BandLanes lanes;
        lanes.Assign(std::span(&band, 1), Rate, 0.001, 0.003);
        lanes.SetStages(stages);
        lanes.SetSmoothEnvelope(smooth);
        double lo = 1e9, hi = 0, sum = 0, out = 0;
        const std::size_t settle = 8820, n = 17640;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = std::sin(2 * std::numbers::pi * 300 * double(i) / Rate);
            engine::simd::ProcessBands(lanes, &x, &x, &out, 1);
            const double env = lanes.RowData(engine::simd::BandLanes::Envelope)[0];
            if (i >= settle) {
                lo = std::min(lo, env);
                hi = std::max(hi, env);
                sum += env;
            }
        }
        const double mean = sum / double(n - settle);
        return Seen{mean, (hi - lo) / mean};
    };
    const double q = band.Center / band.Bandwidth; // the band's gain at its centre
    for (std::size_t stages : {1u, 3u}) {
        const Seen rectified = follow(false, stages), smooth = follow(true, stages);
        EXPECT_GT(rectified.ripple, 0.1) << stages << " stages";
        EXPECT_LT(smooth.ripple, 0.01) << stages << " stages";
        EXPECT_NEAR(smooth.mean, 2 / std::numbers::pi * q, 0.01 * q) << stages << " stages";
    }
}

TEST(BandLanes, AStageThatJoinsStartsFromZero) {
    // Stages 2 and 3 ring with a loud tone, leave for 1.5 s of silence and join again: fed no
    // carrier, only what stage 1 has left after that silence (below 1e-140 even in the
    // narrowest band) may reach the output, not the stale states of the joining stages.
    const std::vector<engine::BandSpec> bands = engine::ComputeBands(8, 80, 12000);
    engine::simd::BandLanes lanes;
    lanes.Assign(bands, Rate, engine::EnvelopeAttackSeconds, engine::EnvelopeReleaseSeconds);
    std::vector<double> loud(2048), quiet(1 << 16, 0.0), out(1 << 16, 0.0);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = std::sin(double(i) * 0.2);
    lanes.SetStages(3);
    engine::simd::ProcessBands(lanes, loud.data(), loud.data(), out.data(), loud.size());
    ASSERT_GT(std::abs(out[loud.size() - 1]), 1e-3);
    lanes.SetStages(1);
    engine::simd::ProcessBands(lanes, quiet.data(), quiet.data(), out.data(), quiet.size());
    lanes.SetStages(3);
    std::fill(out.begin(), out.end(), 0.0);
    engine::simd::ProcessBands(lanes, loud.data(), quiet.data(), out.data(), 64);
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_LT(std::abs(out[i]), 1e-100) << "sample " << i << ": a joining stage rang";
}

} // namespace
