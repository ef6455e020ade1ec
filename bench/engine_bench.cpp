// Engine cost per 2048-sample block, reported as the real-time factor (block duration / time).
#include "carrier/carrier.h"
#include "engine/vocoder.h"
#include "engine/voice.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <random>

namespace {

constexpr double rate = 44100;
constexpr int block = 2048;

void reportRealTime(benchmark::State& state) {
    state.counters["rt_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}

void VocoderProcess(benchmark::State& state) {
    auto v = engine::NewVocoder(rate);
    v->SetBands(static_cast<int>(state.range(0)));
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> mod(block), car(block);
    for (int i = 0; i < block; ++i) {
        mod[i] = d(gen);
        car[i] = 2 * std::fmod(220.0 * i / rate, 1.0) - 1;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(v->Process(mod, car));
    reportRealTime(state);
}
BENCHMARK(VocoderProcess)->ArgName("bands")->Arg(4)->Arg(8)->Arg(16)->Arg(32);

// range(0): voices; range(1): 0 = organ alone, 1 = all six carriers.
void GenerateCarrier(benchmark::State& state) {
    auto m = engine::NewVoiceManager(carrier::NewCarrier("organ"), rate);
    if (state.range(1) == 1) {
        engine::CarrierList all;
        for (const auto& name : carrier::PresetNames())
            all.push_back(carrier::NewCarrier(name));
        m->SetCarriers(all);
    }
    for (int i = 0; i < state.range(0); ++i)
        m->NoteOn(static_cast<uint8_t>(48 + i), 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(m->GenerateCarrier(block));
    reportRealTime(state);
}
BENCHMARK(GenerateCarrier)->ArgNames({"voices", "all_six"})->ArgsProduct({{1, 8, 16}, {0, 1}});

} // namespace

BENCHMARK_MAIN();
