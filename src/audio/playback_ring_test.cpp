// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/playback_ring.h"

#include "audio/output_stream.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Blocks of the given sizes, in turn; sample k of the stream is value(k).
class CountingProcessor : public audio::AudioProcessor {
public:
    explicit CountingProcessor(std::vector<int> sizes) : sizes(std::move(sizes)) {}
    static double Value(long k) { return double(k % 1000) / 1000.0; }
    std::size_t ProcessBlock(std::span<double> out) override {
        // The size list is cycled and each block cut to the room offered. `sizes` must not be
        // empty, as the remainder would divide by zero.
        const auto n = std::min(out.size(), std::size_t(sizes[calls++ % sizes.size()]));
        // `next` runs on across blocks, so a lost or doubled sample shifts all that follow.
        for (double& v : out.first(n))
            v = Value(next++);
        return n;
    }
    std::vector<int> sizes;
    std::size_t calls = 0;
    long next = 0;
};

TEST(PlaybackRing, FillsToCapacityThenPullsNothingMore) {
    auto processor = std::make_shared<CountingProcessor>(std::vector{2048});
    audio::AudioReader reader(processor);
    audio::PlaybackRing ring;
    EXPECT_EQ(ring.FillFrom(reader), audio::PlaybackRing::CapacityFrames);
    EXPECT_EQ(processor->calls, 2u);
    // A full ring returns before it touches the reader, so the processor's count stays at 2.
    EXPECT_EQ(ring.FillFrom(reader), 0u);
    EXPECT_EQ(processor->calls, 2u);
    EXPECT_EQ(ring.Queued(), audio::PlaybackRing::CapacityFrames);
}

// Uneven drains and refills wrap the ring many times; what comes out is the stream in order.
TEST(PlaybackRing, KeepsTheStreamInOrderAcrossWrapsAndBlockSizes) {
    for (const std::vector<int>& sizes : {std::vector{2048}, std::vector{1000, 3, 2048}}) {
        auto processor = std::make_shared<CountingProcessor>(sizes);
        audio::AudioReader reader(processor);
        audio::PlaybackRing ring;
        // The sizes add up to 7919 frames, so 60 rounds drain 79190, more than 19 times the ring's
        // length. The drain of 4096 succeeds only if the refill before it left the ring completely
        // full.
        const std::vector<std::size_t> drains{441, 1, 4096, 1000, 333, 2048};
        long k = 0;
        for (int round = 0; round < 60; ++round) {
            ring.FillFrom(reader);
            std::vector<float> out(drains[std::size_t(round) % drains.size()]);
            ASSERT_EQ(ring.Drain(out), 0u);
            for (float v : out)
                ASSERT_EQ(v, float(CountingProcessor::Value(k++))) << "sample " << k - 1;
        }
    }
}

TEST(PlaybackRing, StopsAtAnEmptyBlockAndDrainsSilenceForWhatIsMissing) {
    // The second pull gives 0 samples, which ends the fill at 100 frames although there is room
    // for more.
    auto processor = std::make_shared<CountingProcessor>(std::vector{100, 0});
    audio::AudioReader reader(processor);
    audio::PlaybackRing ring;
    EXPECT_EQ(ring.FillFrom(reader), 100u);
    EXPECT_EQ(processor->calls, 2u);
    // Prefilled with 7 so that a sample Drain failed to write would be noticed.
    std::vector<float> out(150, 7.0f);
    EXPECT_EQ(ring.Drain(out), 50u);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < 100 ? float(CountingProcessor::Value(long(i))) : 0.0f) << i;
    EXPECT_EQ(ring.Queued(), 0u);
}

} // namespace
