// SPDX-License-Identifier: GPL-3.0-or-later
// The gap of an output device switch: from the old stream's Close to the new stream's first
// device callback, as the instrument switches (close first, then open and play). The backend is
// miniaudio's null one unless BRIMVALE_BENCH_BACKEND names pulseaudio, alsa or jack.
#include "audio/output_stream.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

class Silence final : public audio::AudioProcessor {
public:
    std::size_t ProcessBlock(std::span<double> out) override {
        std::fill(out.begin(), out.end(), 0.0);
        return out.size();
    }
};

ma_backend benchBackend() {
    const char* name = std::getenv("BRIMVALE_BENCH_BACKEND");
    const std::string n = name ? name : "";
    return n == "pulseaudio" ? ma_backend_pulseaudio
           : n == "alsa"     ? ma_backend_alsa
           : n == "jack"     ? ma_backend_jack
                             : ma_backend_null;
}

} // namespace

void OutputSwitch(benchmark::State& state) {
    const auto processor = std::make_shared<Silence>();
    const std::array backends{benchBackend()};
    const auto frames = std::uint32_t(state.range(0));
    auto open = [&] {
        auto out = audio::NewOutputStream(processor, backends, frames);
        if (!out || !(*out)->Play())
            return std::unique_ptr<audio::OutputStream>();
        return std::move(*out);
    };
    auto stream = open();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (stream)
            stream->Close();
        stream = open();
        if (!stream) {
            state.SkipWithError("the output does not open");
            return;
        }
        while (stream->Callbacks() == 0)
            std::this_thread::yield();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
// 0: the player and its ring; 256: rendering in the device callback.
BENCHMARK(OutputSwitch)->Arg(0)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
