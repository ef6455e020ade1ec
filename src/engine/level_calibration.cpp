// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/level_calibration.h"

#include "params/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace engine {

// A makeup for every stage count the band stages row allows, and no more than the bank runs.
static_assert(simd::BandLanes::MaxStages == std::size_t(params::BandStages.max));

namespace {

// Speech that peaks at -6 dBFS. The makeup brings the vocoded part of it to the chord's own RMS;
// the core's soft limit then keeps the vocoded part's peaks, some 19 dB above its RMS in speech,
// within full scale.
constexpr double ReferenceVoiceRms = 0.056;
constexpr std::size_t CalibrationSamples = 16384;

double rms(std::span<const double> x) {
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return std::sqrt(sum / double(std::max<std::size_t>(x.size(), 1)));
}

} // namespace

double MeasureMakeup(simd::BandLanes& bank, double sampleRate, int stages) {
    std::vector<double> mod(CalibrationSamples), car(CalibrationSamples), out(CalibrationSamples);
    std::uint64_t seed = 12345;
    double low1 = 0, low2 = 0;
    const double a = std::exp(-2 * std::numbers::pi * 800 / sampleRate);
    for (std::size_t i = 0; i < CalibrationSamples; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const double white = double(seed >> 11) / double(1ULL << 53) * 2 - 1;
        // Most of a voice's power lies below 1 kHz: white noise through two poles at 800 Hz,
        // with a little of it left flat for the consonants.
        low1 = (1 - a) * white + a * low1;
        low2 = (1 - a) * low1 + a * low2;
        mod[i] = low2 + 0.05 * white;
        double saw = 0;
        for (const double hz : {130.81, 164.81, 196.0})
            saw += 2 * std::fmod(double(i) * hz / sampleRate, 1.0) - 1;
        car[i] = saw;
    }
    const double modScale = ReferenceVoiceRms / rms(mod);
    for (double& m : mod)
        m *= modScale;
    bank.ResetStates();
    bank.SetStages(std::size_t(stages));
    simd::ProcessBands(bank, mod.data(), car.data(), out.data(), CalibrationSamples);
    bank.SetStages(1);
    bank.ResetStates();
    const std::size_t settled = CalibrationSamples / 4;
    const double vocoded = rms(std::span(out).subspan(settled));
    return vocoded > 0 ? rms(std::span(car).subspan(settled)) / vocoded : 1;
}

void LevelCalibration::Measure(std::span<simd::BandLanes> banks, simd::BandLanes& reference,
                               double sampleRate) {
    for (std::size_t k = 0; k < makeups.size(); ++k) {
        const int stages = int(k) + 1;
        makeups[k].clear();
        for (simd::BandLanes& bank : banks)
            makeups[k].push_back(MeasureMakeup(bank, sampleRate, stages));
        references[k] = MeasureMakeup(reference, sampleRate, stages);
    }
}

} // namespace engine
