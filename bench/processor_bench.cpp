// SPDX-License-Identifier: GPL-3.0-or-later
// The block processor's cost per 2048-sample block at full voice mix, reported as the real-time
// factor (block duration / time to compute it).
#include "bench_inputs.h"
#include "bench_target.h"
#include "support/block_processor.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using bench::Block;
using bench::Rate;

// Replays one second of noise shaped like a voice's syllables, as a running capture would.
class ScriptedMic : public audio::Microphone {
public:
    ScriptedMic() : stream(std::size_t(Rate)) {
        std::mt19937 gen(1);
        std::uniform_real_distribution<double> d(-1, 1);
        for (std::size_t i = 0; i < stream.size(); ++i)
            stream[i] =
                d(gen) * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4 * double(i) / Rate));
    }
    std::size_t Read(std::span<double> out) override {
        for (double& v : out) {
            v = stream[pos];
            pos = (pos + 1) % stream.size();
        }
        return out.size();
    }

private:
    std::vector<double> stream;
    std::size_t pos = 0;
};

} // namespace

// range(0): voices; range(1): 0 = the fast engine, 1 = the plain reference engine.
void ProcessBlock(benchmark::State& state) {
    const auto path = state.range(1) == 1 ? engine::Path::Plain : engine::Path::Fast;
    auto voices = engine::NewVoiceManager(nullptr, Rate, path);
    voices->SetCarriers(bench::AllCarriers());
    for (int i = 0; i < state.range(0); ++i)
        voices->NoteOn(static_cast<uint8_t>(48 + 3 * i), 100);
    auto vocoder = engine::NewVocoder(Rate, path);
    vocoder->SetBands(32);
    auto settings = std::make_shared<sound::Settings>();
    settings->voiceMix = 1;
    sound::VocoderProcessor processor(voices, vocoder, settings, std::make_shared<ScriptedMic>());

    for (auto _ : state)
        benchmark::DoNotOptimize(processor.ProcessBlock(Block));
    state.counters["rt_factor"] =
        benchmark::Counter(Block / Rate, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(bench::Target());
}
BENCHMARK(ProcessBlock)->ArgNames({"voices", "plain"})->ArgsProduct({{8, 16}, {0, 1}});

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv);
}
