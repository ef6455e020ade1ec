// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/output_stream.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Returns the scripted blocks in turn (the last one again once they run out), counting calls.
class ScriptedProcessor : public audio::AudioProcessor {
public:
    explicit ScriptedProcessor(std::vector<std::vector<double>> blocks)
        : blocks(std::move(blocks)) {}
    // Cuts the scripted block to the room in `out` and returns the count copied; what does not fit
    // is dropped, not kept for the next call. The script must hold at least one block, since
    // `blocks.size() - 1` would wrap on an empty list.
    std::size_t ProcessBlock(std::span<double> out) override {
        inside.store(true);
        lastN.store(int(out.size()));
        // The index is taken before the count goes up. With two blocks, calls 0, 1, 2 and 3 give
        // blocks 0, 1, 1 and 1.
        const std::size_t i = std::min(calls.load(), blocks.size() - 1);
        ++calls;
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // a block takes a while
        inside.store(false);
        const std::size_t n = std::min(out.size(), blocks[i].size());
        std::copy_n(blocks[i].begin(), n, out.begin());
        return n;
    }
    // Not changed after construction, so a test may compare output with it while another thread
    // pulls.
    std::vector<std::vector<double>> blocks;
    // The counters are atomic because a stream pulls on a thread of its own while the test thread
    // polls them.
    std::atomic<std::size_t> calls{0};
    std::atomic<bool> inside{false};
    // The room offered by the latest call, not the number of samples it returned.
    std::atomic<int> lastN{0};
};

std::shared_ptr<ScriptedProcessor> scripted(std::vector<std::vector<double>> blocks) {
    return std::make_shared<ScriptedProcessor>(std::move(blocks));
}

// Steps of 1/4096 are exact in a float, so tests can compare with equality after the conversion.
// Neighbours differ, so a shifted or repeated sample shows. The starts used here keep it inside
// -1..1, away from the clamp: from -0.5, 2048 samples end at -1/4096.
std::vector<double> ramp(std::size_t n, double start) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = start + double(i) / 4096.0;
    return v;
}

// The caller must pass at least `(sample + 1) * 4` bytes; nothing here checks the length.
std::array<std::uint8_t, 4> bytesOf(std::span<const std::byte> p, std::size_t sample) {
    std::array<std::uint8_t, 4> b;
    for (std::size_t i = 0; i < 4; ++i)
        b[i] = std::uint8_t(p[sample * 4 + i]);
    return b;
}

TEST(AudioReader, ConvertsToClampedLittleEndianFloats) {
    const double inf = std::numeric_limits<double>::infinity();
    // Bytes are listed lowest first: 1.5 clamps to 1.0, which is 0x3F800000 and so reads 00 00 80
    // 3F, and -2 clamps to -1.0, 0xBF800000. The infinities must become zero, not full scale,
    // which a clamp alone would give.
    const std::vector<std::pair<double, std::array<std::uint8_t, 4>>> cases{
        {1.5, {0x00, 0x00, 0x80, 0x3F}},  {-2, {0x00, 0x00, 0x80, 0xBF}},
        {0.25, {0x00, 0x00, 0x80, 0x3E}}, {std::nan(""), {0, 0, 0, 0}},
        {inf, {0x00, 0x00, 0x00, 0x00}},  {-inf, {0x00, 0x00, 0x00, 0x00}},
        {-0.5, {0x00, 0x00, 0x00, 0xBF}},
    };
    std::vector<double> block;
    for (const auto& c : cases)
        block.push_back(c.first);
    auto processor = scripted({block});
    audio::AudioReader reader(processor);
    std::vector<std::byte> p(100);
    // Seven samples make 28 bytes, so a 100-byte request comes back short.
    ASSERT_EQ(reader.Read(p), cases.size() * 4);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(bytesOf(p, i), cases[i].second) << "sample " << cases[i].first;
}

TEST(AudioReader, SmallReadsWalkOneBlockBeforeTheNextIsAsked) {
    // The two ramps share no value, so a sample taken from the wrong block cannot pass the
    // comparison.
    auto processor = scripted({ramp(2048, -0.5), ramp(2048, 0.25)});
    audio::AudioReader reader(processor);
    std::vector<std::byte> whole;
    std::vector<std::byte> p(100);
    // One block is 2048 * 4 = 8192 bytes: 81 reads of 100 bytes and a last one of 92.
    while (whole.size() < 8192) {
        const std::size_t k = reader.Read(p);
        whole.insert(whole.end(), p.begin(), p.begin() + std::ptrdiff_t(k));
        ASSERT_EQ(processor->calls, 1u);
        // `whole` has already grown by k, so k is taken off again to get the bytes handed out
        // before this read.
        ASSERT_EQ(k, std::min<std::size_t>(100, 8192 - (whole.size() - k)));
    }
    EXPECT_EQ(processor->lastN, 2048);
    for (std::size_t i = 0; i < 2048; ++i) {
        float v;
        std::memcpy(&v, whole.data() + i * 4, 4);
        ASSERT_EQ(v, float(processor->blocks[0][i])) << i;
    }
    // The first block was used up exactly, so this read has to fetch the second.
    ASSERT_EQ(reader.Read(p), 100u);
    EXPECT_EQ(processor->calls, 2u);
    EXPECT_EQ(reader.BlocksProduced(), 2);
}

TEST(AudioReader, ARequestNeverSpansTwoBlocks) {
    struct Case {
        std::vector<double> block;
        std::size_t request, expect;
    };
    const std::vector<Case> cases{
        {ramp(2048, 0), 16384, 8192}, // a whole player buffer gets one block
        {ramp(1000, 0), 16384, 4000}, // a short block is handed out as it is
        {{}, 16384, 0},               // an empty block gives nothing
        {ramp(2048, 0), 0, 0},        // an empty request still fetches the used-up block
    };
    for (const Case& c : cases) {
        // A fresh processor and reader for each case, so the call count starts at zero and no
        // remainder is carried over.
        auto processor = scripted({c.block});
        audio::AudioReader reader(processor);
        std::vector<std::byte> p(c.request);
        EXPECT_EQ(reader.Read(p), c.expect) << c.block.size() << " " << c.request;
        EXPECT_EQ(processor->calls, 1u);
    }
}

// An empty block is not the end of the stream: the reader must not remember it, and the next read
// pulls again. The 400 bytes are the first 100 samples of the second block.
TEST(AudioReader, AsksAgainAfterAnEmptyBlock) {
    auto processor = scripted({{}, ramp(2048, 0)});
    audio::AudioReader reader(processor);
    std::vector<std::byte> p(400);
    EXPECT_EQ(reader.Read(p), 0u);
    EXPECT_EQ(reader.Read(p), 400u);
    EXPECT_EQ(processor->calls, 2u);
}

// The null backend drives callbacks on a timer without any hardware, so these tests also run on a
// machine with no sound card.
constexpr std::array<ma_backend, 1> NullBackend{ma_backend_null};

// Polls `done` every millisecond for up to two seconds.
template <class F> bool waitFor(F done) {
    // The steady clock keeps the limit right if the system time is changed meanwhile. A timeout is
    // only returned as false, so callers must assert the result.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(OutputStream, PlaysTheProcessorsBlocksAndNeverPullsAfterClose) {
    auto processor = scripted({ramp(2048, -0.5)});
    auto out = audio::NewOutputStream(processor, NullBackend);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    auto& stream = **out;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(processor->calls, 0u) << "pulled before Play";

    ASSERT_TRUE(stream.Play().has_value());
    EXPECT_TRUE(stream.Play().has_value()) << "a second Play does nothing";
    // The ring holds two blocks: more pulls than that mean the device is draining it.
    ASSERT_TRUE(waitFor([&] { return stream.BlocksProduced() >= 5; }));
    EXPECT_EQ(processor->lastN, 2048);

    stream.Close();
    EXPECT_FALSE(processor->inside.load()) << "a pull still runs after Close";
    // Taken once Close has returned, as the baseline for the later checks; while the stream plays,
    // the number may change at any moment.
    const std::size_t pulls = processor->calls;
    EXPECT_EQ(stream.BlocksProduced(), std::int64_t(pulls));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(processor->calls, pulls) << "pulled after Close";
    // A repeated Close must do no harm, and a closed stream cannot be started again.
    stream.Close();
    EXPECT_FALSE(stream.Play().has_value()) << "Play after Close";
}

TEST(OutputStream, PlaysOnAChosenDeviceAndItsCallbacksStandStillOnceClosed) {
    auto ctx = audio::InitAudio(NullBackend);
    ASSERT_TRUE(ctx.has_value());
    const auto lists = audio::ListDevices(*ctx);
    ASSERT_TRUE(lists.has_value());
    ASSERT_FALSE(lists->outputs.empty());
    // Each way of rendering, on the listed device and on the default.
    for (const std::uint32_t frames : {0u, 256u}) {
        for (const bool chosen : {true, false}) {
            auto processor = scripted({ramp(2048, -0.5)});
            auto out = audio::NewOutputStream(processor, NullBackend, frames,
                                              chosen ? std::optional(lists->outputs.back().id)
                                                     : std::nullopt);
            ASSERT_TRUE(out.has_value()) << out.error().message;
            EXPECT_EQ((*out)->Callbacks(), 0);
            ASSERT_TRUE((*out)->Play().has_value());
            EXPECT_TRUE(waitFor([&] { return (*out)->Callbacks() >= 3; })) << frames;
            EXPECT_FALSE((*out)->Interrupted()) << "a playing device is not interrupted";
            (*out)->Close();
            // The count may still rise until Close returns, so it is read only afterwards and must
            // then hold for 50 ms.
            const std::int64_t calls = (*out)->Callbacks();
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ((*out)->Callbacks(), calls) << "a callback after Close";
        }
    }
}

TEST(OutputStream, CountsTheSilenceItInsertsWhenTheProcessorGivesNothing) {
    // One empty block, which the script repeats for every pull, so the device never gets a real
    // sample.
    auto processor = scripted({{}});
    auto out = audio::NewOutputStream(processor, NullBackend);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    ASSERT_TRUE((*out)->Play().has_value());
    // 4096 frames are a full ring's worth, about 93 ms at 44100 Hz, well within the two-second
    // limit.
    EXPECT_TRUE(waitFor([&] { return (*out)->UnderrunFrames() >= 4096; }));
    EXPECT_GE(processor->calls, 2u) << "an empty block is asked for again";
}

TEST(OutputStream, AtASetBufferSizeTheDeviceCallbackRendersPeriodsItself) {
    for (std::uint32_t frames : {16u, 128u, 2048u}) {
        auto processor = scripted({ramp(frames, 0)});
        auto out = audio::NewOutputStream(processor, NullBackend, frames);
        ASSERT_TRUE(out.has_value()) << out.error().message;
        ASSERT_TRUE((*out)->Play().has_value());
        ASSERT_TRUE(waitFor([&] { return (*out)->BlocksProduced() >= 3; })) << frames;
        // The upper bound on one request is 4096 samples for 16 and 128 frames, and 8192 for 2048
        // frames.
        EXPECT_LE(processor->lastN, int(4 * std::max(frames, 1024u))) << frames;
        (*out)->Close();
        const std::size_t pulls = processor->calls;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(processor->calls, pulls) << "pulled after Close";
    }
    // 1 and 8 lie below the smallest size accepted above and 4096 above the largest; 100 lies
    // between them but is no power of two. Each must give an error instead of a stream.
    for (std::uint32_t bad : {1u, 8u, 100u, 4096u})
        EXPECT_FALSE(audio::NewOutputStream(scripted({{}}), NullBackend, bad).has_value()) << bad;
}

TEST(OutputStream, ClosesSafelyWithoutPlayAndRefusesNoProcessor) {
    auto processor = scripted({ramp(2048, 0)});
    auto out = audio::NewOutputStream(processor, NullBackend);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    (*out)->Close();
    (*out)->Close();
    // Neither opening nor closing a stream may pull a block.
    EXPECT_EQ(processor->calls, 0u);
    // Destroyed without Close while playing: the destructor stops the pulls too.
    auto playing = audio::NewOutputStream(processor, NullBackend);
    ASSERT_TRUE(playing.has_value());
    ASSERT_TRUE((*playing)->Play().has_value());
    // Resets the owning pointer inside the result, which destroys the stream while its device is
    // running.
    playing->reset();

    EXPECT_FALSE(audio::NewOutputStream(nullptr, NullBackend).has_value());
}

} // namespace
