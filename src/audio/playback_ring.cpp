// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/playback_ring.h"

#include "audio/output_stream.h"

#include <algorithm>
#include <cstring>

namespace audio {

PlaybackRing::PlaybackRing() {
    // With the storage given, initialisation allocates nothing and cannot fail.
    ma_pcm_rb_init(ma_format_f32, 1, CapacityFrames, storage.data(), nullptr, &rb);
}

PlaybackRing::~PlaybackRing() {
    ma_pcm_rb_uninit(&rb);
}

// The reader writes straight into the ring's memory, with no buffer between. A read gives at most
// one block, so filling an empty ring from blocks of 2048 takes two passes, and a third finds no
// room and returns.
std::uint32_t PlaybackRing::FillFrom(AudioReader& reader) {
    std::uint32_t added = 0;
    for (;;) {
        // The room may come in two pieces at the wrap.
        ma_uint32 frames = ma_pcm_rb_available_write(&rb);
        void* room = nullptr;
        if (frames == 0 || ma_pcm_rb_acquire_write(&rb, &frames, &room) != MA_SUCCESS ||
            frames == 0)
            return added;
        const std::size_t bytes =
            reader.Read(std::span(static_cast<std::byte*>(room), frames * sizeof(float)));
        const auto got = ma_uint32(bytes / sizeof(float));
        // Only what was really read is committed, so the unfilled part of the room is never
        // played.
        ma_pcm_rb_commit_write(&rb, got);
        added += got;
        if (got == 0)
            return added;
    }
}

std::uint32_t PlaybackRing::Drain(std::span<float> out) {
    std::size_t done = 0;
    // Queued frames that wrap need two passes, since each acquire yields one contiguous piece and
    // lowers `frames` to its length.
    while (done < out.size()) {
        auto frames = ma_uint32(out.size() - done);
        void* queued = nullptr;
        if (ma_pcm_rb_acquire_read(&rb, &frames, &queued) != MA_SUCCESS || frames == 0)
            break;
        std::memcpy(out.data() + done, queued, frames * sizeof(float));
        ma_pcm_rb_commit_read(&rb, frames);
        done += frames;
    }
    std::fill(out.begin() + std::ptrdiff_t(done), out.end(), 0.0f);
    // With 100 frames queued and 150 asked for, `done` is 100 and 50 is returned.
    return std::uint32_t(out.size() - done);
}

std::uint32_t PlaybackRing::Queued() {
    return ma_pcm_rb_available_read(&rb);
}

} // namespace audio
