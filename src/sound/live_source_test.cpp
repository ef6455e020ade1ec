// SPDX-License-Identifier: GPL-3.0-or-later
// The live source: the core driven by the output's pulls, the microphone read only while the
// voice mix asks for it, and a microphone swapped while blocks run.
#include "sound/live_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace {

// Calls ProcessBlock directly, on the test's own thread or on a second one that plays the output's
// part. CountingMic records how much was read, and the microphone tests compare that count around
// a change of mix or microphone. The timing test checks SampleTimeAt against the range that the
// rendered blocks allow.
class CountingMic : public audio::Microphone {
public:
    std::size_t Read(std::span<double> out) override {
        for (double& v : out)
            v = std::sin(0.05 * double(read++));
        return out.size();
    }
    std::atomic<std::int64_t> read{0};
};

std::shared_ptr<engine::VocoderCore> preparedCore(int maxBlock) {
    auto core = std::make_shared<engine::VocoderCore>();
    core->Prepare(44100, maxBlock);
    return core;
}

TEST(LiveSource, ReadsTheMicrophoneOnlyWhileTheVoiceMixIsUp) {
    auto core = preparedCore(256);
    sound::LiveSource source(core, 256);
    auto mic = std::make_shared<CountingMic>();
    source.SetMic(mic);
    core->Send(engine::VocoderCore::Producer::Panel, engine::CoreEvent::NoteOn(48, 100));
    std::vector<double> out(1000);
    source.ProcessBlock(out);
    EXPECT_EQ(mic->read, 0) << "voice mix 0";
    EXPECT_GT(std::abs(out[500]), 0.0);
    core->SetVoiceMix(1);
    source.ProcessBlock(out);
    // With 256 samples at most per piece, the 1000 are read as 256 + 256 + 256 + 232.
    EXPECT_EQ(mic->read, 1000) << "blocks longer than the source's own are read in pieces";
    source.SetMic(nullptr);
    source.ProcessBlock(out);
    EXPECT_EQ(mic->read, 1000);
}

TEST(LiveSource, AMicrophoneSwappedWhileBlocksRunIsNotReadAfterSetMicReturns) {
    auto core = preparedCore(64);
    core->SetVoiceMix(1);
    auto source = std::make_shared<sound::LiveSource>(core, 64);
    std::atomic<bool> done{false};
    // Declared after done and source, so that it is joined before either is destroyed.
    std::jthread audio([&] {
        std::vector<double> out(64);
        while (!done)
            source->ProcessBlock(out);
    });
    for (int i = 0; i < 200; ++i) {
        auto mic = std::make_shared<CountingMic>();
        source->SetMic(mic);
        source->SetMic(nullptr);
        // SetMic has waited for any block still using mic, so the count must now stand still; the
        // short sleep gives a stray read time to show.
        const std::int64_t after = mic->read;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ASSERT_EQ(mic->read, after) << "round " << i;
    }
    done = true;
}

TEST(LiveSource, EventsArrivingDuringABlockSoundOneBlockLater) {
    auto core = preparedCore(128);
    sound::LiveSource source(core, 128);
    std::vector<double> out(128);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(source.SampleTimeAt(before), 0) << "nothing rendered yet";
    source.ProcessBlock(out);
    source.ProcessBlock(out);
    // The second block began at 128 and is 128 long, which gives 256; the offset added to that is
    // clamped to two blocks, hence 512 at most.
    const std::int64_t t = source.SampleTimeAt(std::chrono::steady_clock::now());
    EXPECT_GE(t, 256);
    EXPECT_LE(t, 512);
}

} // namespace
