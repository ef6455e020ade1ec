// SPDX-License-Identifier: GPL-3.0-or-later
// The inputs every engine benchmark shares, so that the timings and the instruction counts
// measure the same work.
#pragma once

#include "carrier/carrier.h"
#include "engine/voice.h"
#include "params/audio_constants.h"

#include <cmath>
#include <random>
#include <vector>

namespace bench {

constexpr double rate = params::SampleRate;
constexpr int block = params::BlockSamples;

// One block of seeded white noise as the voice and a 220 Hz sawtooth as the carrier.
struct VocoderInput {
    std::vector<double> mod, car;
};

inline VocoderInput vocoderInput() {
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-1, 1);
    VocoderInput in{std::vector<double>(block), std::vector<double>(block)};
    for (int i = 0; i < block; ++i) {
        in.mod[i] = d(gen);
        in.car[i] = 2 * std::fmod(220.0 * i / rate, 1.0) - 1;
    }
    return in;
}

inline engine::CarrierList allCarriers() {
    engine::CarrierList all;
    for (const auto& name : carrier::PresetNames())
        all.push_back(carrier::NewCarrier(name));
    return all;
}

} // namespace bench
