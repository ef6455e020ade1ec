// SPDX-License-Identifier: GPL-3.0-or-later
// The audio thread never allocates: the real output device (miniaudio's null backend) pulls the
// live source at every buffer size while another thread storms the core with notes, band and
// carrier changes, mix changes, microphone swaps and a recording tap taken off and put back. This
// binary counts every operator new that the audio thread asks for once it has made its first
// block.
#include "allocation_counter.h"
#include "audio/mic.h"
#include "audio/output_stream.h"
#include "sound/live_source.h"
#include "sound/record_tap.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using engine::CoreEvent;
using Producer = engine::VocoderCore::Producer;

constexpr std::array<ma_backend, 1> NullBackend{ma_backend_null};

// The live source as the output pulls it; the thread that pulls is marked as the audio thread
// from its first block on, so anything it does afterwards counts.
class MarkingSource final : public audio::AudioProcessor {
public:
    explicit MarkingSource(std::shared_ptr<sound::LiveSource> inner) : inner(std::move(inner)) {}
    std::size_t ProcessBlock(std::span<double> out) override {
        if (!marked) {
            const std::size_t n = inner->ProcessBlock(out); // the first block may set things up
            alloc_test::CountOnThisThread(true);
            marked = true;
            blocks.fetch_add(1);
            return n;
        }
        blocks.fetch_add(1);
        return inner->ProcessBlock(out);
    }
    std::shared_ptr<sound::LiveSource> inner;
    std::atomic<std::int64_t> blocks{0};
    bool marked = false; // the output's thread's own
};

// The counter itself: without it linked in, the test below could not fail.
TEST(RealTime, TheCounterSeesAnAllocationOnACountingThreadOnly) {
    alloc_test::Reset();
    alloc_test::CountOnThisThread(true);
    auto counted = std::make_unique<std::vector<int>>(100);
    alloc_test::CountOnThisThread(false);
    auto uncounted = std::make_unique<std::vector<int>>(100);
    EXPECT_EQ(alloc_test::Allocations(), 2) << counted->size() + uncounted->size();
}

TEST(RealTime, TheAudioThreadAllocatesNothingAtAnyBufferSize) {
    auto ctx = audio::InitAudio(NullBackend);
    ASSERT_TRUE(ctx.has_value());
    const std::vector<audio::Device> devices = audio::ListInputDevices(*ctx);
    ASSERT_FALSE(devices.empty()) << "the null backend lists a capture device";
    for (std::uint32_t frames : {0u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u, 2048u}) {
        auto core = std::make_shared<engine::VocoderCore>();
        core->Prepare(44100, 2048);
        auto live = std::make_shared<sound::LiveSource>(core, 2048);
        auto source = std::make_shared<MarkingSource>(live);
        const std::int64_t period = frames ? frames : 2048;
        auto mic = audio::NewMicCaptureDevice(*ctx, devices.front().id, period);
        ASSERT_TRUE(mic.has_value());
        live->SetMic(*mic);
        auto tap = std::make_shared<sound::RecordTap>(1 << 16);
        live->SetTap(tap);
        std::vector<float> drained(1 << 16);
        std::size_t taken = 0;
        core->SetVoiceMix(1);
        auto out = audio::NewOutputStream(source, NullBackend, frames);
        ASSERT_TRUE(out.has_value()) << out.error().message;
        alloc_test::Reset();
        ASSERT_TRUE((*out)->Play().has_value());

        const auto until = std::chrono::steady_clock::now() + 400ms;
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
            for (int k = 0; k < 40; ++k)
                core->Send(Producer::Panel, CoreEvent::NoteOn(std::uint8_t((i * 7 + k * 13) % 256),
                                                              std::uint8_t(k % 5 ? 100 : 0)));
            core->Send(Producer::Panel, CoreEvent::Make(CoreEvent::Type::Bands, 4 << (i % 4)));
            core->Send(Producer::Panel, CoreEvent::Make(CoreEvent::Type::Carriers, 1 + i % 63));
            core->Send(Producer::Panel, CoreEvent::Make(CoreEvent::Type::PitchBend, 0, i % 5));
            // The sound options, on and changing: their glides, filters and coefficients.
            engine::SoundOptions sound = engine::SoundOptions::Clarity();
            sound.formantSemitones = i % 25 - 12;
            sound.levelAuto = i % 3 != 0;
            sound.bandStages = 1 + i % 3;
            sound.smoothEnvelope = i % 2 == 0;
            sound.gateDb = i % 3 == 0 ? engine::SoundOptions::GateOffDb : -60 + i % 40;
            sound.voiceHighpass = i % 4 < 2;
            sound.decayMs = (i % 3) * 20;
            sound.sustain = (i % 5) / 4.0;
            sound.releaseMs = 10 + (i % 4) * 30;
            sound.brightness = i % 3 == 0 ? 1 : (i % 10) / 10.0;
            sound.resonance = (i % 6) / 5.0;
            sound.detuneCents = (i % 4) * 10;
            sound.glideMs = (i % 3) * 40;
            sound.vibratoHz = 1 + i % 9;
            sound.vibratoCents = (i % 5) * 20;
            sound.bendRange = i % 25;
            sound.width = (i % 3) / 2.0;
            sound.ensemble = (i / 3) % 2;
            for (const CoreEvent& e : CoreEvent::Sound(sound))
                core->Send(Producer::Panel, e);
            core->Send(Producer::Panel,
                       CoreEvent::Make(CoreEvent::Type::ModWheel, 0, (i % 8) / 7.0));
            core->Send(Producer::Panel, CoreEvent::Make(CoreEvent::Type::Freeze, i % 5 < 2));
            if (i % 7 == 0)
                core->Send(Producer::Panel, CoreEvent::Make(CoreEvent::Type::SoundOff));
            core->SetVoiceMix((i % 4) / 3.0);
            taken += tap->Pop(drained);
            if (i % 10 == 3)
                live->SetTap(i % 20 == 3 ? nullptr : tap);
            if (i % 10 == 5) {
                auto next = audio::NewMicCaptureDevice(*ctx, devices.back().id, period);
                ASSERT_TRUE(next.has_value());
                live->SetMic(i % 20 == 5 ? nullptr : *next);
                (*mic)->Close();
                mic = std::move(next);
            }
            std::this_thread::sleep_for(2ms);
        }
        (*out)->Close();
        EXPECT_GT(source->blocks.load(), 2) << "buffer " << frames << ": the output ran";
        EXPECT_EQ(alloc_test::Allocations(), 0) << "buffer " << frames;
        EXPECT_GT(taken, 0u) << "buffer " << frames << ": the tap was fed";
        live->SetTap(nullptr);
        live->SetMic(nullptr);
        (*mic)->Close();
    }
}

} // namespace
