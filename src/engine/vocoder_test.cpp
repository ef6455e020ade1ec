// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/vocoder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

// Checks that the vocoder's plain path gives exactly the same doubles as a direct sample-by-sample
// version built here from the same kinds of filters and followers. Seeded noise serves as
// modulator and a sawtooth as carrier, so inputs repeat from run to run. Signals go through whole
// or in pieces, and results are compared for equality, without a tolerance. Further cases cover
// unequal lengths, silence, restarts and having no bands.
constexpr double Rate = 44100;

std::vector<double> noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> v(n);
    for (double& x : v)
        x = d(gen);
    return v;
}

std::vector<double> saw(size_t n, double freq) {
    std::vector<double> v(n);
    // Rises from -1 towards 1 until fmod wraps it: at 440 Hz, sample 100 has phase 0.998 and value
    // 0.995, and sample 101 has wrapped to about -0.985.
    for (size_t i = 0; i < n; ++i)
        v[i] = 2 * std::fmod(freq * i / Rate, 1.0) - 1;
    return v;
}

// The vocoder written out plainly from its filters and followers.
std::vector<double> reference(int bands, const std::vector<double>& mod,
                              const std::vector<double>& car) {
    // Modulator and carrier need separate filters for each band, because a filter's state must
    // come from one signal only.
    std::vector<engine::BandPassFilter> a, s;
    std::vector<engine::EnvelopeFollower> e;
    for (const auto& b : engine::ComputeBands(bands, 80, 12000)) {
        a.push_back(engine::NewBandPassFilter(b.Center, b.Bandwidth, Rate));
        s.push_back(engine::NewBandPassFilter(b.Center, b.Bandwidth, Rate));
        e.push_back(engine::NewEnvelopeFollower(0.005, 0.02, Rate));
    }
    std::vector<double> out(std::min(mod.size(), car.size()), 0.0);
    // Bands are added in ascending order for each sample; floating-point sums depend on order, and
    // the tests compare exactly.
    for (size_t i = 0; i < out.size(); ++i)
        for (size_t j = 0; j < a.size(); ++j)
            out[i] = out[i] + e[j].Process(a[j].Process(mod[i])) * s[j].Process(car[i]);
    return out;
}

// Feeds the inputs in pieces of the given sizes, cycling, and joins the outputs.
std::vector<double> inPieces(engine::Vocoder& v, const std::vector<double>& mod,
                             const std::vector<double>& car, std::vector<size_t> sizes) {
    std::vector<double> out;
    size_t pos = 0, k = 0;
    while (pos < mod.size()) {
        // The last piece is cut to what remains: for 5000 samples, {7, 2048, 1, 300} runs twice,
        // then gives 7 and 281. The carrier must be at least as long as the modulator.
        const size_t len = std::min(sizes[k++ % sizes.size()], mod.size() - pos);
        auto part = v.Process(std::span(mod).subspan(pos, len), std::span(car).subspan(pos, len));
        out.insert(out.end(), part.begin(), part.end());
        pos += len;
    }
    return out;
}

TEST(Vocoder, MatchesPlainReferenceWholeSampleBySampleAndInPieces) {
    const auto mod = noise(5000, 1);
    const auto car = saw(5000, 220);
    for (int bands : {4, 8, 16, 32}) {
        const auto expected = reference(bands, mod, car);
        const std::vector<std::vector<size_t>> splits{{5000}, {1}, {7, 2048, 1, 300}};
        for (const auto& sizes : splits) {
            // A new vocoder for each split keeps filter state from one run out of the next, while
            // state within a run must survive the piece boundaries.
            auto v = engine::NewVocoder(Rate, engine::Path::Plain);
            v->SetBands(bands);
            EXPECT_EQ(inPieces(*v, mod, car, sizes), expected)
                << bands << " bands, first piece " << sizes[0];
        }
    }
}

TEST(Vocoder, StartsWithSixteenBands) {
    auto v = engine::NewVocoder(Rate, engine::Path::Plain);
    EXPECT_EQ(v->NumBands(), 16);
    const auto mod = noise(3000, 2);
    const auto car = saw(3000, 110);
    EXPECT_EQ(v->Process(mod, car), reference(16, mod, car));
}

TEST(Vocoder, DifferentLengthsUseTheShorterAndFeedNothingMore) {
    const auto mod = noise(1000, 3);
    const auto car = saw(1500, 330);
    auto v = engine::NewVocoder(Rate, engine::Path::Plain);
    auto w = engine::NewVocoder(Rate, engine::Path::Plain);
    EXPECT_EQ(v->Process(mod, car).size(), 1000u);
    EXPECT_EQ(w->Process(std::span(mod), std::span(car).first(1000)).size(), 1000u);
    // Had the extra carrier samples reached a filter, the next blocks would differ.
    const auto mod2 = noise(500, 4);
    const auto car2 = saw(500, 440);
    EXPECT_EQ(v->Process(mod2, car2), w->Process(mod2, car2));
    // An empty modulator beside a full carrier is the extreme case of the shorter length.
    EXPECT_EQ(v->Process(std::span(mod).first(0), car).size(), 0u);
}

TEST(Vocoder, ZeroModulatorGivesExactZeros) {
    auto v = engine::NewVocoder(Rate, engine::Path::Plain);
    const std::vector<double> silent(4096, 0.0);
    for (double x : v->Process(silent, saw(4096, 440)))
        ASSERT_EQ(x, 0.0);
}

TEST(Vocoder, SetBandsRestartsEveryBandEvenWithTheSameCount) {
    const auto mod = noise(3000, 5);
    const auto car = saw(3000, 200);
    // 16 is the count a new vocoder already has, so it covers the unchanged case; 8 covers a real
    // change.
    for (int bands : {16, 8}) {
        auto v = engine::NewVocoder(Rate, engine::Path::Plain);
        v->Process(noise(2000, 6), saw(2000, 90)); // leave state behind
        v->SetBands(bands);
        EXPECT_EQ(v->NumBands(), bands);
        EXPECT_EQ(v->Process(mod, car), reference(bands, mod, car)) << bands;
    }
}

TEST(Vocoder, NoBandsGiveZerosOfTheShorterLength) {
    // Negative counts must read back as 0, and 300 modulator samples against 200 carrier samples
    // must give 200 zeros.
    for (int bands : {0, -1, -1000}) {
        auto v = engine::NewVocoder(Rate, engine::Path::Plain);
        v->SetBands(bands);
        EXPECT_EQ(v->NumBands(), 0);
        EXPECT_EQ(v->Process(noise(300, 7), saw(200, 100)), std::vector<double>(200, 0.0));
    }
}

} // namespace
