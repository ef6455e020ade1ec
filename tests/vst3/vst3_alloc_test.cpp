// SPDX-License-Identifier: GPL-3.0-or-later
// process() never allocates: every operator new on this thread is counted while the module
// processes blocks whose lengths change from call to call, with notes, automation of every
// parameter, the mapped MIDI controllers and a voice full of NaN.
#include "allocation_counter.h"
#include "engine/vocoder_core.h"
#include "vst3/parameters.h"
#include "vst3_host.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(Vst3Process, NeverAllocates) {
    std::string why;
    alloc_test::Reset();
    alloc_test::CountOnThisThread(true);
    auto host = vst3::test::Vst3Host::Load(BRIMVALE_VST3_MODULE, 44100, 8192, &why);
    alloc_test::CountOnThisThread(false);
    ASSERT_NE(host, nullptr) << why;
    // The counter sees the module's own allocations: the core it makes in setupProcessing.
    ASSERT_GE(alloc_test::Largest(), sizeof(engine::VocoderCore));

    const std::int32_t lengths[] = {1, 8192, 3, 128, 1000, 7, 4096, 8191, 64, 2, 5000, 256, 0};
    const auto params = vst3::Params();
    long during = 0;
    std::size_t n = 0;
    for (int round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < std::size(lengths); ++i) {
            const std::int32_t frames = lengths[i];
            // Three parameters move each block, each to a new place, twice for the mapped ones.
            for (int k = 0; k < 3; ++k, ++n) {
                const vst3::ParamRow& p = params[n % params.size()];
                const double v = double((n * 7) % 11) / 10;
                host->SetParam(p.id, v, 0);
                if (p.hidden)
                    host->SetParam(p.id, 1 - v, frames / 2);
            }
            for (std::int32_t f = 0; f < frames && f < 40; f += 5) {
                const auto pitch = std::int16_t(40 + (f + round * 3) % 30);
                if ((f / 5 + std::int32_t(i)) % 3 == 0)
                    host->NoteOff(f, pitch);
                else
                    host->NoteOn(f, pitch, float(f % 4) / 3);
            }
            const std::span<float> voice = host->Voice();
            for (std::int32_t f = 0; f < frames; ++f)
                voice[std::size_t(f)] = f % 50 == 7 ? NAN : std::sin(float(f) * 0.05f);
            alloc_test::Reset();
            alloc_test::CountOnThisThread(true);
            host->Run(frames);
            alloc_test::CountOnThisThread(false);
            during += alloc_test::Allocations();
        }
    }
    EXPECT_EQ(during, 0) << "allocations inside process()";
}

} // namespace
