// SPDX-License-Identifier: GPL-3.0-or-later
// The real-time core as the live instrument runs it at a small buffer: 128-frame blocks of 16
// voices with all six carriers and 32 bands, fully vocoded. Reports the real-time factor, the
// slowest blocks of a minute of sound against the block's duration, and what a block costs after
// long silence (denormals) against a block of sound, and what each sound option costs against
// the defaults.
#include "bench_inputs.h"
#include "bench_target.h"
#include "engine/vocoder_core.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::Rate;
using engine::CoreEvent;

constexpr int Small = 128;

// A core playing a 16-note chord with every carrier on, 32 bands, voice mix 1.
std::unique_ptr<engine::VocoderCore> busyCore(const engine::SoundOptions& sound = {}) {
    auto core = std::make_unique<engine::VocoderCore>();
    core->Prepare(Rate, bench::Block, params::BandCounts, int(params::Bands.def), sound);
    core->Apply(CoreEvent::Make(CoreEvent::Type::Carriers, 0b111111));
    core->Apply(CoreEvent::Make(CoreEvent::Type::Bands, 32));
    for (int i = 0; i < 16; ++i)
        core->Apply(CoreEvent::NoteOn(std::uint8_t(40 + 3 * i), 100));
    return core;
}

// Seeded noise shaped like syllables, long enough to walk through.
std::vector<double> voice(std::size_t n) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = d(gen) * (0.5 + 0.5 * std::sin(double(i) * 2 * 3.14159265 * 4 / Rate));
    return v;
}

constexpr engine::CoreMix Vocoded{params::Volume.def, params::VocodedVoiceMix, params::MicGain.def};

} // namespace

void CoreBlock(benchmark::State& state) {
    const int n = int(state.range(0));
    auto core = busyCore();
    const std::vector<double> mod = voice(std::size_t(Rate));
    std::vector<double> out(static_cast<std::size_t>(n));
    std::size_t pos = 0;
    for (auto _ : state) {
        core->Process(out, std::span(mod).subspan(pos, std::size_t(n)), Vocoded);
        pos = (pos + std::size_t(n)) % (mod.size() - std::size_t(n));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rt_factor"] =
        benchmark::Counter(n / Rate, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(bench::Target());
}
BENCHMARK(CoreBlock)->ArgName("block")->Arg(Small)->Arg(bench::Block);

// A minute of 128-frame blocks, each timed on its own: the 99.9th percentile and the slowest
// block as shares of the block's 2.9 ms.
void CoreSlowestBlocks(benchmark::State& state) {
    const std::size_t blocks = std::size_t(60 * Rate / Small);
    std::vector<double> took(blocks);
    for (auto _ : state) {
        auto core = busyCore();
        const std::vector<double> mod = voice(std::size_t(Rate));
        std::vector<double> out(Small);
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t pos = (b * Small) % (mod.size() - Small);
            const auto start = std::chrono::steady_clock::now();
            core->Process(out, std::span(mod).subspan(pos, Small), Vocoded);
            took[b] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    std::sort(took.begin(), took.end());
    const double duration = Small / Rate;
    state.counters["p999_share"] = took[took.size() * 999 / 1000] / duration;
    state.counters["max_share"] = took.back() / duration;
    state.SetLabel(bench::Target());
}
BENCHMARK(CoreSlowestBlocks)->Iterations(1)->Unit(benchmark::kMillisecond);

// The chord held throughout. range(0) = 1: blocks of a silent voice after a second of loud voice
// and ten of silence, the analysis filters and followers decaying towards zero; 0: blocks of a
// loud voice.
void CoreAfterSilence(benchmark::State& state) {
    const bool silent = state.range(0) == 1;
    auto core = busyCore();
    const std::vector<double> loud = voice(std::size_t(Rate));
    const std::vector<double> quiet(Small, 0.0);
    std::vector<double> out(Small);
    for (std::size_t pos = 0; pos + Small <= loud.size(); pos += Small)
        core->Process(out, std::span(loud).subspan(pos, Small), Vocoded);
    if (silent) {
        for (int b = 0; b < int(10 * Rate / Small); ++b)
            core->Process(out, quiet, Vocoded);
    }
    std::size_t pos = 0;
    for (auto _ : state) {
        core->Process(out,
                      silent ? std::span<const double>(quiet) : std::span(loud).subspan(pos, Small),
                      Vocoded);
        pos = (pos + Small) % (loud.size() - Small);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rt_factor"] =
        benchmark::Counter(Small / Rate, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(bench::Target());
}
BENCHMARK(CoreAfterSilence)->ArgName("silent")->Arg(0)->Arg(1);

namespace {

// The sound options, one at a time and as the clarity set, by range(0).
struct OptionCase {
    const char* name;
    engine::SoundOptions sound;
};

// The carrier's shape: brightness, detune, glide and vibrato one by one (`which`), or all at once
// with resonance (-1).
engine::SoundOptions shaped(int which) {
    engine::SoundOptions o;
    if (which < 0 || which == 0) {
        o.brightness = 0.5;
        o.resonance = which < 0 ? 0.5 : 0;
    }
    if (which < 0 || which == 1)
        o.detuneCents = 15;
    if (which < 0 || which == 2)
        o.glideMs = 100;
    if (which < 0 || which == 3)
        o.vibratoCents = 30;
    return o;
}
const OptionCase OptionCases[] = {
    {"default", {}},
    {"attack 5", {5, 5, 20, false, 0, 0}},
    {"follow 1,3", {0, 1, 3, false, 0, 0}},
    {"level auto", {0, 5, 20, true, 0, 0}},
    {"unvoiced 0.5", {0, 5, 20, false, 0.5, 0}},
    {"formant 7", {0, 5, 20, false, 0, 7}},
    {"band stages 2", {0, 5, 20, false, 0, 0, 2}},
    {"band stages 3", {0, 5, 20, false, 0, 0, 3}},
    {"smooth envelope", {0, 5, 20, false, 0, 0, 1, true}},
    {"clarity", engine::SoundOptions::Clarity()},
    {"brightness 0.5", shaped(0)},
    {"detune 15", shaped(1)},
    {"glide 100", shaped(2)},
    {"vibrato 30", shaped(3)},
    {"carrier shape, all", shaped(-1)},
};

} // namespace

// The busy core with one option case, 128-frame blocks; every 16 blocks (46 ms) one note is
// played again, so that the attack and the scale's glide take their share.
void CoreOption(benchmark::State& state) {
    const OptionCase& c = OptionCases[state.range(0)];
    state.SetLabel(std::string(c.name) + ", " + bench::Target());
    auto core = busyCore(c.sound);
    const std::vector<double> mod = voice(std::size_t(Rate));
    std::vector<double> out(Small);
    const CoreEvent again[] = {CoreEvent::NoteOff(40, 0), CoreEvent::NoteOn(40, 100, 64)};
    // With glide the note changes between 40 and 41, so that each new one glides (the old one's
    // release sounds meanwhile: a 17th voice).
    const CoreEvent up[] = {CoreEvent::NoteOff(40, 0), CoreEvent::NoteOn(41, 100, 64)};
    const CoreEvent down[] = {CoreEvent::NoteOff(41, 0), CoreEvent::NoteOn(40, 100, 64)};
    const bool glides = c.sound.glideMs > 0;
    std::size_t pos = 0, b = 0;
    for (auto _ : state) {
        const bool retrigger = ++b % 16 == 0;
        std::span<const CoreEvent> events;
        if (retrigger)
            events = !glides ? std::span(again) : b / 16 % 2 ? std::span(up) : std::span(down);
        core->Process(out, std::span(mod).subspan(pos, Small), Vocoded, events);
        pos = (pos + Small) % (mod.size() - Small);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rt_factor"] =
        benchmark::Counter(Small / Rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(CoreOption)->ArgName("option")->DenseRange(0, std::size(OptionCases) - 1);

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv);
}
