// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output stream: a playback device (the default output or a chosen one) that plays the blocks
// of an AudioProcessor, pulled by a player thread through AudioReader or by the device itself.

#include "audio/context.h"
#include "audio/devices.h"
#include "audio/error.h"
#include "audio/playback_ring.h"
#include "audio/source.h"
#include "params/audio_constants.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <miniaudio.h>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace audio {

// Turns a processor's blocks into bytes: 32-bit little-endian floats clamped to -1..1.
class AudioReader {
public:
    static constexpr int BlockSamples =
        params::BlockSamples; // asked of the processor per block (46.4 ms)

    explicit AudioReader(std::shared_ptr<AudioProcessor> processor);

    // Copies the next bytes into p, at most the rest of the current block, fetching a new block
    // of BlockSamples first when the current one is used up; returns the byte count (0 when the
    // processor gave nothing).
    // Player thread.
    std::size_t Read(std::span<std::byte> p);
    // Blocks fetched from the processor so far. Any thread.
    std::int64_t BlocksProduced() const { return blocks.load(std::memory_order_relaxed); }

private:
    void fill();

    const std::shared_ptr<AudioProcessor> processor;
    std::vector<double> block;
    std::vector<std::byte> buf;
    std::size_t pos = 0, len = 0; // bytes handed out and held of the current block
    std::atomic<std::int64_t> blocks{0};
};

// Frames per device period that a buffer size may ask for; 0 asks for the player and its ring.
inline constexpr std::uint32_t MinBufferFrames = 16;
inline constexpr std::uint32_t MaxBufferFrames = params::BlockSamples;
// A buffer size the output accepts: 0 (the player's 2048-sample blocks and 4096-frame ring) or a
// power of two from MinBufferFrames to MaxBufferFrames. Any thread.
bool ValidBufferFrames(std::uint32_t frames);

// The instrument's sound output: a playback device (44100 Hz, mono, f32). With
// no buffer size its callback drains a ring that the player thread keeps full from the processor;
// with one, it asks the device for periods of that size and renders each one itself.
class OutputStream {
public:
    static constexpr std::uint32_t SampleRate = params::SampleRate; // Hz

    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    // Closes the stream. Event thread.
    ~OutputStream();

    // Starts the player and the device; from then on the processor is pulled. A second call does
    // nothing; after Close it fails. Event thread.
    std::expected<void, Error> Play();
    // Stops the device and joins the player: once it returns no pull runs or follows, so the
    // processor may go. A second call, or one without Play, does nothing more. Event thread.
    void Close();

    // Frames of silence the device callback wrote because the ring ran dry. Any thread.
    std::int64_t UnderrunFrames() const { return underrun.load(std::memory_order_relaxed); }
    // Blocks fetched from the processor so far. Any thread.
    std::int64_t BlocksProduced() const {
        return reader.BlocksProduced() + directBlocks.load(std::memory_order_relaxed);
    }
    // The frames per period asked of the device; 0 with the player. Any thread.
    std::uint32_t BufferFrames() const { return bufferFrames; }
    // Device callbacks so far: a count that stands still while the device has stopped or gone.
    // Any thread.
    std::int64_t Callbacks() const { return callbacks.load(std::memory_order_relaxed); }
    // Whether miniaudio said the device stopped or was interrupted, and has not said since that
    // it started again. Any thread.
    bool Interrupted() const { return interrupted.load(std::memory_order_relaxed); }
    // The device's period in frames and its rate in Hz as the backend has them now (under JACK,
    // the server's cycle); zeros without a device. Event thread.
    std::pair<std::uint32_t, std::uint32_t> DevicePeriod();
    // How often miniaudio said the stream was moved to another device. Any thread.
    std::int64_t Reroutes() const { return reroutes.load(std::memory_order_relaxed); }

private:
    friend std::expected<std::unique_ptr<OutputStream>, Error>
    NewOutputStream(std::shared_ptr<AudioProcessor> processor, std::span<const ma_backend> backends,
                    std::uint32_t bufferFrames, const std::optional<DeviceID>& device);

    OutputStream(Context ctx, std::shared_ptr<AudioProcessor> processor,
                 std::uint32_t bufferFrames);
    static void dataCallback(ma_device* device, void* output, const void* input,
                             ma_uint32 frameCount);
    static void directCallback(ma_device* device, void* output, const void* input,
                               ma_uint32 frameCount);
    // Device callback's or miniaudio's notification thread's; only stores atomics.
    static void notificationCallback(const ma_device_notification* notification);
    void playerLoop(std::stop_token stop);

    std::mutex lifeMu; // over device, ctx, player and closed; never taken by the pulls
    Context ctx;
    std::unique_ptr<ma_device> device;
    bool closed = false;
    AudioReader reader;
    PlaybackRing ring;
    std::atomic<std::int64_t> underrun{0};
    std::atomic<std::int64_t> callbacks{0};
    std::atomic<bool> interrupted{false};
    std::atomic<std::int64_t> reroutes{0};
    std::jthread player;
    // Rendering in the device's callback, at a set buffer size.
    const std::uint32_t bufferFrames;
    const std::shared_ptr<AudioProcessor> direct;
    std::vector<double> directBlock;
    std::atomic<std::int64_t> directBlocks{0};
};

// Opens the output device `device` (the default one when absent) on a context of its own (on
// `backends`, or miniaudio's default order when empty). With bufferFrames 0, prepares the player
// without starting it; with a valid buffer size, asks the device for periods of that many frames
// and its low-latency profile, and renders in its callback. Event thread.
std::expected<std::unique_ptr<OutputStream>, Error>
NewOutputStream(std::shared_ptr<AudioProcessor> processor,
                std::span<const ma_backend> backends = {}, std::uint32_t bufferFrames = 0,
                const std::optional<DeviceID>& device = std::nullopt);

} // namespace audio
