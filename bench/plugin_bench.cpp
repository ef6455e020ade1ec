// SPDX-License-Identifier: GPL-3.0-or-later
// Brimvale as a host runs it: the LV2 plugin loaded through lilv, 32 bands, a three-note chord,
// 2048-frame blocks over five minutes of voice, reported as the real-time factor. Beside it the
// Calf Vocoder at 32 bands on the same voice with a chord of sawtooths as its carrier, when
// calf-plugins is installed; the program prints the ratio of the two at the end.
#include "bench_target.h"
#include "params/audio_constants.h"
#include "plugin/lv2_host.h"
#include "plugin/speech_like.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using plugin::test::Lv2Host;

constexpr double Rate = params::SampleRate;
constexpr std::uint32_t Block = params::BlockSamples;
constexpr double Seconds = 300;
constexpr std::size_t Blocks = std::size_t(Seconds * Rate / Block);
constexpr int Chord[] = {48, 52, 55};

// Ten seconds of voice, looped.
const std::vector<float>& voice() {
    static const std::vector<float> v =
        plugin::test::SpeechLike(std::size_t(10 * Rate) / Block * Block, Rate);
    return v;
}

// The build tree's bundle first, then the usual places (or the caller's LV2_PATH).
std::unique_ptr<Lv2Host> load(const char* uri) {
    static const bool pathSet = [] {
        const char* old = std::getenv("LV2_PATH");
        const std::string path =
            std::string(BRIMVALE_LV2_DIR) + ":" + (old ? old : "/usr/local/lib/lv2:/usr/lib/lv2");
        return setenv("LV2_PATH", path.c_str(), 1) == 0;
    }();
    return pathSet ? Lv2Host::Load(uri, Rate, Block) : nullptr;
}

// The latest real-time factor of each, for the ratio printed at the end.
double brimvaleFactor = 0, calfFactor = 0;

// Runs `runAll` (five minutes of audio) once per iteration and reports the real-time factor.
template <class Run> void measure(benchmark::State& state, double& factor, Run runAll) {
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        runAll();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["rt_factor"] =
        benchmark::Counter(double(state.iterations()) * Seconds, benchmark::Counter::kIsRate);
    factor = double(state.iterations()) * Seconds / wall;
}

} // namespace

void Brimvale(benchmark::State& state) {
    auto host = load("https://brimvale.org/lv2/brimvale");
    if (!host) {
        state.SkipWithError("Brimvale.lv2 not found");
        return;
    }
    host->SetControl("bands", 32);
    const std::vector<float>& v = voice();
    const std::span<float> in = host->Audio("voice");
    measure(state, brimvaleFactor, [&] {
        for (std::size_t b = 0; b < Blocks; ++b) {
            if (b == 0)
                for (int note : Chord)
                    host->AddMidi(0, std::vector<std::uint8_t>{0x90, std::uint8_t(note), 100});
            std::copy_n(v.begin() + std::ptrdiff_t(b * Block % v.size()), Block, in.begin());
            host->Run(Block);
        }
        benchmark::DoNotOptimize(host->Audio("out")[0]);
    });
    state.SetLabel(bench::Target());
}
BENCHMARK(Brimvale)->Unit(benchmark::kMillisecond)->UseRealTime();

void CalfVocoder(benchmark::State& state) {
    auto host = load("http://calf.sourceforge.net/plugins/Vocoder");
    if (!host) {
        state.SkipWithError("Calf Vocoder not found (calf-plugins)");
        return;
    }
    host->SetControl("bands", 4); // 32 bands
    std::vector<float> carrier(voice().size());
    for (std::size_t i = 0; i < carrier.size(); ++i)
        for (int note : Chord) {
            const double f = 440 * std::exp2((note - 69) / 12.0);
            carrier[i] += float((2 * std::fmod(f * double(i) / Rate, 1.0) - 1) / 3);
        }
    const std::vector<float>& v = voice();
    measure(state, calfFactor, [&] {
        for (std::size_t b = 0; b < Blocks; ++b) {
            const auto at = std::ptrdiff_t(b * Block % v.size());
            for (const char* port : {"in_l", "in_r"})
                std::copy_n(carrier.begin() + at, Block, host->Audio(port).begin());
            for (const char* port : {"sidechain", "sidechain2"})
                std::copy_n(v.begin() + at, Block, host->Audio(port).begin());
            host->Run(Block);
        }
        benchmark::DoNotOptimize(host->Audio("out_l")[0]);
    });
}
BENCHMARK(CalfVocoder)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (const int failed = bench::RunBenchmarks(argc, argv))
        return failed;
    if (brimvaleFactor > 0 && calfFactor > 0)
        std::printf("Brimvale / Calf Vocoder at 32 bands: %.1f\n", brimvaleFactor / calfFactor);
    return 0;
}
