// SPDX-License-Identifier: GPL-3.0-or-later
// run() never allocates: every operator new on this thread is counted while the plugin runs,
// across block lengths that change from call to call, MIDI of every kind, band, carrier and sound
// option changes, a voice full of NaN and the display output written.
#include "allocation_counter.h"
#include "engine/vocoder_core.h"
#include "plugin/lv2_host.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <vector>

namespace {

using plugin::test::Lv2Host;

TEST(PluginRun, NeverAllocates) {
    setenv("LV2_PATH", BRIMVALE_LV2_DIR, 1);
    std::string why;
    alloc_test::Reset();
    alloc_test::CountOnThisThread(true);
    auto host = Lv2Host::Load("https://brimvale.org/lv2/brimvale", 44100, 8192, &why);
    alloc_test::CountOnThisThread(false);
    ASSERT_NE(host, nullptr) << why;
    // The counter sees the plugin's own allocations: the core it makes at instantiation.
    ASSERT_GE(alloc_test::Largest(), sizeof(engine::VocoderCore));

    const std::uint32_t lengths[] = {1, 8192, 3, 128, 1000, 7, 4096, 8191, 64, 2, 5000, 256};
    const float bands[] = {4, 32, 8, 16, 13, 1000};
    const std::vector<std::vector<std::uint8_t>> midi = {
        {0x90, 48, 100}, {0x90, 52, 90},  {0xB0, 64, 127}, {0x80, 48, 0},  {0xE0, 0, 0x60},
        {0x90, 55, 80},  {0xB0, 64, 0},   {0x90, 52, 0},   {0xB0, 123, 0}, {0x90, 60, 100},
        {0xB0, 120, 0},  {0x90, 61, 100}, {0xC0, 3},       {0x90, 0x80},   {0xB0, 1, 30},
        {0xB0, 80, 127}, {0xB0, 80, 0},   {0xB0, 1, 127},  {0xB0, 1, 0}};
    long during = 0;
    int reports = 0; // blocks in which the display output was written
    std::size_t m = 0;
    for (int round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < std::size(lengths); ++i) {
            const std::uint32_t n = lengths[i];
            host->SetControl("bands", bands[(i + std::size_t(round)) % std::size(bands)]);
            host->SetControl(i % 2 ? "strings" : "choir", float((i / 2 + round) % 2));
            host->SetControl("voice_mix", i % 3 ? 1.0f : 0.0f);
            // Sound options that change from call to call, clarity's set among them.
            host->SetControl("clarity", float(round % 2));
            host->SetControl("attack", float(i % 4) * 10);
            host->SetControl("follow_attack", float(i % 3) + 1);
            host->SetControl("follow_release", float(i % 5) * 20 + 10);
            host->SetControl("level", float(i % 2));
            host->SetControl("unvoiced", float(i % 3) / 2);
            host->SetControl("formant", float(i % 7) - 3);
            host->SetControl("band_stages", float(i % 3) + 1);
            host->SetControl("envelope", float((i / 2) % 2));
            host->SetControl("gate", i % 3 ? -80.0f : -50.0f + float(i % 4) * 10);
            host->SetControl("voice_highpass", float((i / 3) % 2));
            host->SetControl("decay", float(i % 3) * 20);
            host->SetControl("sustain", float(i % 5) / 4);
            host->SetControl("release", float(i % 4) * 30 + 10);
            host->SetControl("brightness", i % 3 ? 1.0f : float(i % 10) / 10);
            host->SetControl("resonance", float(i % 6) / 5);
            host->SetControl("detune", float(i % 4) * 10);
            host->SetControl("glide", float(i % 3) * 40);
            host->SetControl("vibrato_rate", float(i % 9) + 1);
            host->SetControl("vibrato_depth", float(i % 5) * 20);
            host->SetControl("bend_range", float(i % 25));
            host->SetControl("freeze", float((i + std::size_t(round)) % 2));
            host->SetControl("width", float(i % 3) / 2);
            host->SetControl("ensemble", float((i / 3) % 2));
            for (std::uint32_t f = 0; f < n && f < 40; f += 5)
                host->AddMidi(f, midi[m++ % midi.size()]);
            const std::span<float> voice = host->Audio("voice");
            for (std::uint32_t f = 0; f < n; ++f)
                voice[f] = f % 50 == 7 ? NAN : std::sin(float(f) * 0.05f);
            alloc_test::Reset();
            alloc_test::CountOnThisThread(true);
            host->Run(n);
            alloc_test::CountOnThisThread(false);
            during += alloc_test::Allocations();
            reports += host->Sequence("notify").atom.size > sizeof(LV2_Atom_Sequence_Body);
        }
    }
    EXPECT_EQ(during, 0) << "allocations inside run()";
    EXPECT_GT(reports, 10) << "the display output stayed silent";
}

} // namespace
