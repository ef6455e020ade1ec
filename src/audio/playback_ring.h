// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lock-free ring between the player thread and the playback device's callback.

#include <array>
#include <cstdint>
#include <miniaudio.h>
#include <span>

namespace audio {

class AudioReader;

// 4096 mono f32 frames (16384 bytes, 92.9 ms at 44100 Hz); one writer thread, one reader thread.
class PlaybackRing {
public:
    static constexpr std::uint32_t CapacityFrames = 4096;

    PlaybackRing();
    PlaybackRing(const PlaybackRing&) = delete;
    PlaybackRing& operator=(const PlaybackRing&) = delete;
    ~PlaybackRing();

    // Pulls from the reader into the free room until the ring is full or a pull yields nothing;
    // returns the frames added. Player thread.
    std::uint32_t FillFrom(AudioReader& reader);
    // Moves the oldest queued frames into out and writes silence for what is missing; returns
    // the frames of silence. Device thread; does not block or allocate.
    std::uint32_t Drain(std::span<float> out);
    // Frames queued. Any thread.
    std::uint32_t Queued();

private:
    std::array<float, CapacityFrames> storage{};
    ma_pcm_rb rb;
};

} // namespace audio
