// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/block_processor.h"

#include "carrier/carrier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace sound {
namespace {

// Checks the block processor against a reference written out in plain loops: expectedBlock takes a
// twin Engine through the same carrier and vocoder calls, so both sides must advance their state
// block for block to stay equal. FakeMic supplies a stream that can be computed from its position,
// which lets the twin follow the input without sharing a microphone. GateMic holds a block open
// inside Read so that the microphone can be replaced meanwhile, and the last test swaps
// microphones and settings while another thread renders. The assertion here requires that a shared
// MicCapture can be passed as a shared Microphone.
static_assert(
    std::is_convertible_v<std::shared_ptr<audio::MicCapture>, std::shared_ptr<audio::Microphone>>);

constexpr double rate = 44100;
constexpr int n = 2048;

// A loud, deterministic modulator: sample k of the microphone's stream.
double micSample(std::int64_t k) {
    // The weights 0.6 and 0.4 keep the sum within -1 to 1. The k % 7 factor makes the second
    // term's phase jump from sample to sample; at multiples of 7 that term is 0.
    return std::sin(0.37 * double(k)) * 0.6 + std::sin(0.011 * double(k) * double(k % 7)) * 0.4;
}

// Hands out the scripted stream in order and counts the samples read.
class FakeMic : public audio::Microphone {
public:
    std::size_t Read(std::span<double> out) override {
        for (double& v : out)
            v = micSample(pos++);
        return out.size();
    }
    // Index of the next sample to hand out, and so also the number read so far.
    std::atomic<std::int64_t> pos{0};
};

// The engine as the application builds it, with a few notes held.
struct Engine {
    std::shared_ptr<engine::VoiceManager> voices =
        engine::NewVoiceManager(carrier::NewCarrier("organ"), rate);
    std::shared_ptr<engine::Vocoder> vocoder = engine::NewVocoder(rate);
    explicit Engine(bool notes) {
        vocoder->SetBands(8);
        if (notes) {
            voices->NoteOn(48, 100);
            voices->NoteOn(55, 100);
            voices->NoteOn(64, 100);
        }
    }
};

// The block written out plainly, on a twin engine fed the same input.
std::vector<double> expectedBlock(Engine& twin, const Settings& s, bool withMic,
                                  std::int64_t& micPos) {
    // Generated even when the microphone goes unused, so that the twin's voices move on by n
    // samples in every block.
    const std::vector<double> carrier = twin.voices->GenerateCarrier(n);
    const double vol = s.volume, mix = s.voiceMix;
    std::vector<double> out(n);
    // The twin's vocoder and micPos stay where they are on this path. The processor under test
    // must leave its own vocoder and microphone alone too, or a later mixed block could differ.
    if (!withMic || mix <= 0) {
        for (int i = 0; i < n; ++i)
            out[i] = carrier[i] * vol;
        return out;
    }
    std::vector<double> mod(n);
    for (double& v : mod)
        v = micSample(micPos++) * s.micGain;
    const std::vector<double> voc = twin.vocoder->Process(mod, carrier);
    // A linear crossfade, then the volume: mix 0.5 with carrier 0.2 and vocoded 0.6 gives 0.4, and
    // volume 0.9 makes that 0.36.
    for (int i = 0; i < n; ++i)
        out[i] = ((1 - mix) * carrier[i] + mix * voc[i]) * vol;
    return out;
}

TEST(VocoderProcessor, MixesCarrierAndVocodedCarrierAsTheSettingsSay) {
    struct Case {
        const char* what;
        double mix, volume, gain;
        bool withMic, notes;
        bool silent; // every sample 0
    };
    const std::vector<Case> cases{
        {"mix 0: carrier times volume, microphone unread", 0, 0.7, 1, true, true, false},
        {"mix 1: vocoded carrier times volume", 1, 0.7, 1, true, true, false},
        {"mix 0.5 with gain 3", 0.5, 0.9, 3, true, true, false},
        {"no microphone: the mix is ignored", 0.5, 0.7, 1, false, true, false},
        {"no voice: silence however loud the microphone", 1, 1, 50, true, false, true},
        {"volume 0: silence, everything else runs", 0.5, 0, 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built alike but sharing nothing: the processor advances one, expectedBlock the other.
        Engine engine(c.notes), twin(c.notes);
        auto settings = std::make_shared<Settings>();
        settings->voiceMix = c.mix;
        settings->volume = c.volume;
        settings->micGain = c.gain;
        auto mic = std::make_shared<FakeMic>();
        vocoderProcessor processor(engine.voices, engine.vocoder, settings,
                                   c.withMic ? mic : nullptr);
        std::int64_t twinPos = 0;
        // Several blocks in a row, so that state carried from one block to the next is compared as
        // well.
        for (int block = 0; block < 3; ++block) {
            const std::vector<double> out = processor.ProcessBlock(n);
            const std::vector<double> want = expectedBlock(twin, *settings, c.withMic, twinPos);
            ASSERT_EQ(out.size(), std::size_t(n));
            for (int i = 0; i < n; ++i) {
                ASSERT_NEAR(out[i], want[i], 1e-12) << "block " << block << " sample " << i;
                if (c.silent) {
                    ASSERT_EQ(out[i], 0.0);
                }
            }
        }
        // 3 * 2048 = 6144 samples when the microphone is in use. With mix 0, or when it was not
        // handed to the processor, its position must still be 0.
        EXPECT_EQ(mic->pos, c.withMic && c.mix > 0 ? 3 * n : 0);
        // A block with every setting in play shows whether the voices and the vocoder moved on
        // as they should have during the blocks above.
        settings->voiceMix = 0.5;
        // Needed after the volume 0 case, where the output would stay 0 whatever state the voices
        // and vocoder were in.
        settings->volume = 1;
        const std::vector<double> out = processor.ProcessBlock(n);
        const std::vector<double> want = expectedBlock(twin, *settings, c.withMic, twinPos);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(out[i], want[i], 1e-12) << "sample " << i;
    }
}

TEST(VocoderProcessor, BadBlockLengthsGiveEmptyBlocks) {
    Engine engine(true);
    vocoderProcessor processor(engine.voices, engine.vocoder, std::make_shared<Settings>(),
                               nullptr);
    EXPECT_TRUE(processor.ProcessBlock(0).empty());
    EXPECT_TRUE(processor.ProcessBlock(-5).empty());
    // The two refused lengths must not keep a valid one from giving a full block.
    EXPECT_EQ(processor.ProcessBlock(7).size(), 7u);
}

// Blocks in Read until released, so a test can act while a block is in progress.
class GateMic : public audio::Microphone {
public:
    std::size_t Read(std::span<double> out) override {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        // Waiting gives up m, so the test can take it to look at entered and to set open. The
        // predicate also covers a release that came before this call.
        cv.wait(lock, [&] { return open; });
        std::fill(out.begin(), out.end(), 0.5);
        return out.size();
    }
    std::mutex m;
    std::condition_variable cv;
    // Both are read and written with m held.
    bool entered = false, open = false;
};

TEST(VocoderProcessor, ABlockInProgressKeepsTheMicrophoneItStartedWith) {
    Engine engine(true);
    auto settings = std::make_shared<Settings>();
    // The mix must be above 0, or the block would never call Read and the gate would never be
    // entered.
    settings->voiceMix = 1;
    auto gate = std::make_shared<GateMic>();
    // Observes the microphone's lifetime without extending it.
    std::weak_ptr<GateMic> watch = gate;
    vocoderProcessor processor(engine.voices, engine.vocoder, settings, gate);

    std::thread player([&] { processor.ProcessBlock(n); });
    {
        std::unique_lock lock(gate->m);
        // Checking entered under m means that a notification sent before this wait is not missed.
        // The limit of five seconds bounds the wait if Read is never reached.
        ASSERT_TRUE(
            gate->cv.wait_for(lock, std::chrono::seconds(5), [&] { return gate->entered; }));
    }
    // A plain pointer, because another shared one would keep the microphone alive and spoil the
    // expiry check after the join.
    auto* raw = gate.get();
    processor.SetMic(nullptr); // must not wait for the block
    // With the processor's and the test's references gone, the one that the running block took is
    // what keeps the microphone alive.
    gate.reset();
    EXPECT_FALSE(watch.expired()) << "released while a block still reads it";
    {
        // Notified under the lock: the player may destroy the microphone as soon as it is free.
        std::lock_guard lock(raw->m);
        raw->open = true;
        raw->cv.notify_all();
    }
    player.join();
    EXPECT_TRUE(watch.expired()) << "kept after the block";

    // Without a microphone the next block is the carrier times the volume.
    Engine twin(true);
    // Discarded: it stands for the block the player rendered, so that the carriers compared below
    // are both the second.
    twin.voices->GenerateCarrier(n);
    const std::vector<double> carrier = twin.voices->GenerateCarrier(n);
    const std::vector<double> out = processor.ProcessBlock(n);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[i], carrier[i] * 0.7, 1e-12);
}

TEST(VocoderProcessor, MicrophoneSwapsAndSettingChangesRaceNoBlock) {
    Engine engine(true);
    auto settings = std::make_shared<Settings>();
    settings->voiceMix = 1;
    auto a = std::make_shared<FakeMic>(), b = std::make_shared<FakeMic>();
    vocoderProcessor processor(engine.voices, engine.vocoder, settings, a);
    constexpr int blocks = 200, len = 256;
    std::atomic<bool> done{false};
    std::thread player([&] {
        for (int i = 0; i < blocks; ++i)
            processor.ProcessBlock(len);
        done = true;
    });
    // Runs until the player has finished, so that the changes overlap its blocks. For i = 23 the
    // microphone is a, the volume 0.3 and the gain 4.
    for (int i = 0; !done; ++i) {
        processor.SetMic(i % 3 == 0   ? nullptr
                         : i % 3 == 1 ? std::shared_ptr<audio::Microphone>(b)
                                      : a);
        settings->volume = (i % 10) / 10.0;
        settings->micGain = 1 + i % 4;
        std::this_thread::yield();
    }
    player.join();
    // A block takes all its len samples from one microphone or none, so a remainder would mean
    // that a block was split between two.
    EXPECT_EQ(a->pos % len, 0);
    EXPECT_EQ(b->pos % len, 0);
    // 200 * 256 = 51200 is the ceiling, not the expected sum, since blocks rendered without a
    // microphone read nothing.
    EXPECT_LE(a->pos + b->pos, blocks * len);
}

} // namespace
} // namespace sound
