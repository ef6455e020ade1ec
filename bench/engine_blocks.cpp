// SPDX-License-Identifier: GPL-3.0-or-later
// Renders a fixed number of 2048-sample blocks of one engine case, for instruction counts:
//   valgrind --tool=callgrind --toggle-collect=brimvale_measured_blocks
//       engine_blocks vocoder32|carrier16 fast|plain [blocks]
// Only the blocks inside brimvale_measured_blocks are counted, after two warm-up blocks.
#include "bench_inputs.h"
#include "carrier/timbre_simd.h"
#include "engine/vocoder.h"
#include "engine/voice.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

namespace hwy::platform {
// libhwy measures its timer with RDTSCP when it is loaded. Valgrind advertises that instruction
// on virtual machines that lack it and then cannot run it; this definition, exported from the
// program (ENABLE_EXPORTS), takes the place of the library's.
uint64_t TimerResolution() {
    return 1;
}
} // namespace hwy::platform

namespace {

using bench::Block;
using bench::Rate;

std::function<void()> vocoder32(engine::Path path) {
    auto v = engine::NewVocoder(Rate, path);
    v->SetBands(32);
    return [v, in = bench::NoiseAndSawInput()] { v->Process(in.mod, in.car); };
}

std::function<void()> carrier16(engine::Path path) {
    auto m = engine::NewVoiceManager(nullptr, Rate, path);
    m->SetCarriers(bench::AllCarriers());
    for (int i = 0; i < 16; ++i)
        m->NoteOn(static_cast<uint8_t>(48 + i), 100);
    return [m] { m->GenerateCarrier(Block); };
}

} // namespace

// NOLINTNEXTLINE(readability-identifier-naming): callgrind toggles on this name
extern "C" __attribute__((noinline)) void brimvale_measured_blocks(const std::function<void()>& run,
                                                                   int blocks) {
    for (int i = 0; i < blocks; ++i)
        run();
}

int main(int argc, char** argv) {
    const std::string_view which = argc > 1 ? argv[1] : "";
    const std::string_view pathName = argc > 2 ? argv[2] : "fast";
    const int blocks = argc > 3 ? std::atoi(argv[3]) : 10;
    const engine::Path path = pathName == "plain" ? engine::Path::Plain : engine::Path::Fast;
    std::function<void()> run;
    if (which == "vocoder32")
        run = vocoder32(path);
    else if (which == "carrier16")
        run = carrier16(path);
    if (!run || blocks <= 0) {
        std::fprintf(stderr, "usage: %s vocoder32|carrier16 fast|plain [blocks]\n", argv[0]);
        return 2;
    }
    run();
    run();
    brimvale_measured_blocks(run, blocks);
    std::printf("%s %s %d blocks on %s\n", argv[1], pathName == "plain" ? "plain" : "fast", blocks,
                std::string(carrier::simd::TargetName()).c_str());
    return 0;
}
