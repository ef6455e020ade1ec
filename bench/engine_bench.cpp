// SPDX-License-Identifier: GPL-3.0-or-later
// Engine cost per 2048-sample block, reported as the real-time factor (block duration / time),
// for the fast path and the plain reference in the same binary (`fast:1` / `fast:0`), labelled
// with the instruction set that ran (BRIMVALE_SIMD, bench_target.h).
#include "bench_inputs.h"
#include "bench_target.h"
#include "engine/vocoder.h"
#include "engine/voice.h"

#include <benchmark/benchmark.h>

namespace {

using bench::Block;
using bench::Rate;

engine::Path pathOf(int64_t fast) {
    return fast ? engine::Path::Fast : engine::Path::Plain;
}

void reportRealTime(benchmark::State& state) {
    state.counters["rt_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * Block / Rate, benchmark::Counter::kIsRate);
    state.SetLabel(bench::Target());
}

} // namespace

// range(0): bands; range(1): 1 = fast path, 0 = plain.
void VocoderProcess(benchmark::State& state) {
    auto v = engine::NewVocoder(Rate, pathOf(state.range(1)));
    v->SetBands(static_cast<int>(state.range(0)));
    const auto in = bench::NoiseAndSawInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(v->Process(in.mod, in.car));
    reportRealTime(state);
}
BENCHMARK(VocoderProcess)->ArgNames({"bands", "fast"})->ArgsProduct({{4, 8, 16, 32}, {1, 0}});

// range(0): voices; range(1): 0 = organ alone, 1 = all six carriers; range(2): fast or plain.
void GenerateCarrier(benchmark::State& state) {
    auto m = engine::NewVoiceManager(carrier::NewCarrier("organ"), Rate, pathOf(state.range(2)));
    if (state.range(1) == 1)
        m->SetCarriers(bench::AllCarriers());
    for (int i = 0; i < state.range(0); ++i)
        m->NoteOn(static_cast<uint8_t>(48 + i), 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(m->GenerateCarrier(Block));
    reportRealTime(state);
}
BENCHMARK(GenerateCarrier)
    ->ArgNames({"voices", "all_six", "fast"})
    ->ArgsProduct({{1, 8, 16}, {0, 1}, {1, 0}});

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv);
}
