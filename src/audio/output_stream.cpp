// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/output_stream.h"

#include "tollwick/ticker/ticker.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

namespace audio {

// Plays a processor's blocks on a miniaudio playback device, along one of two paths fixed by the
// buffer size at construction. With size 0, playerLoop fills a ring through AudioReader and
// dataCallback drains it; with another size, directCallback calls the processor itself, and
// neither the player nor the ring takes part. NewOutputStream opens the device, Play starts it,
// and Close takes it all down in an order that ends the pulls first. lifeMu guards those steps,
// while the callbacks report to other threads through relaxed atomics.
AudioReader::AudioReader(std::shared_ptr<AudioProcessor> processor)
    : processor(std::move(processor)), block(BlockSamples), buf(BlockSamples * sizeof(float)) {}

// Both positions start at 0, so the first call fetches a block. A block of 2048 samples is 8192
// bytes: a request for 10000 gets 8192, and the next call fetches again.
std::size_t AudioReader::Read(std::span<std::byte> p) {
    if (pos >= len)
        fill();
    const std::size_t k = std::min(len - pos, p.size());
    std::memcpy(p.data(), buf.data() + pos, k);
    pos += k;
    return k;
}

void AudioReader::fill() {
    // Cleared before anything can return, so a missing processor or an empty block leaves nothing
    // to hand out and the next Read asks again.
    pos = 0;
    len = 0;
    if (!processor)
        return;
    // A count larger than the block is cut to its size, which keeps the loop below inside both
    // buffers.
    const std::size_t n = std::min(processor->ProcessBlock(block), block.size());
    blocks.fetch_add(1, std::memory_order_relaxed);
    len = n * sizeof(float);
    for (std::size_t i = 0; i < n; ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(OutputSample(block[i]));
        // Shifting puts the lowest byte first whatever the host's byte order: 1.0f, bits
        // 0x3F800000, becomes 00 00 80 3F.
        for (std::size_t b = 0; b < sizeof(float); ++b)
            buf[i * sizeof(float) + b] = std::byte(bits >> (8 * b));
    }
}

bool ValidBufferFrames(std::uint32_t frames) {
    // Zero has no single bit set, so it needs its own test. 16 and 2048 pass; 48 is no power of
    // two, and 8 is too small.
    return frames == 0 ||
           (std::has_single_bit(frames) && frames >= MinBufferFrames && frames <= MaxBufferFrames);
}

// Either reader or direct gets the processor, never both. Members initialize in declaration order,
// so reader makes its copy before direct moves the pointer away.
OutputStream::OutputStream(Context ctx, std::shared_ptr<AudioProcessor> processor,
                           std::uint32_t bufferFrames)
    : ctx(std::move(ctx)), reader(bufferFrames == 0 ? processor : nullptr),
      bufferFrames(bufferFrames), direct(bufferFrames == 0 ? nullptr : std::move(processor)),
      // Room for a few periods: a backend may hand over more than one period at a time.
      directBlock(bufferFrames == 0 ? 0 : std::max<std::size_t>(4 * bufferFrames, 4096)) {}

OutputStream::~OutputStream() {
    Close();
}

std::expected<std::unique_ptr<OutputStream>, Error>
NewOutputStream(std::shared_ptr<AudioProcessor> processor, std::span<const ma_backend> backends,
                std::uint32_t bufferFrames, const std::optional<DeviceID>& device) {
    if (!processor || !ValidBufferFrames(bufferFrames))
        return std::unexpected(MakeError("NewOutputStream", MA_INVALID_ARGS));
    auto ctx = InitAudio(backends);
    if (!ctx)
        return std::unexpected(ctx.error());
    std::unique_ptr<OutputStream> audio(new OutputStream(*ctx, std::move(processor), bufferFrames));

    ma_device_config config = ma_device_config_init(ma_device_type_playback);
    config.sampleRate = OutputStream::SampleRate;
    config.playback.format = ma_format_f32;
    config.playback.channels = 1;
    config.dataCallback = &OutputStream::dataCallback;
    config.notificationCallback = &OutputStream::notificationCallback;
    // Declared outside the if because config keeps a pointer to it, which must stay valid until
    // ma_device_init has run.
    ma_device_id id;
    if (device) {
        std::memcpy(&id, device->data(), sizeof(id));
        config.playback.pDeviceID = &id;
    }
    if (bufferFrames != 0) {
        config.dataCallback = &OutputStream::directCallback;
        config.periodSizeInFrames = bufferFrames;
        config.performanceProfile = ma_performance_profile_low_latency;
        // miniaudio's fixed-size callbacks go through a buffer of their own that plays what the
        // previous call made: a period of delay. The callback renders whatever it is asked.
        config.noFixedSizedCallback = MA_TRUE;
    }
    // The callbacks get the stream back from this raw pointer. The stream lives on the heap, so
    // its address holds when the unique_ptr is returned.
    config.pUserData = audio.get();
    auto opened = std::make_unique<ma_device>();
    if (ma_result r = ma_device_init(ctx->get(), &config, opened.get()); r != MA_SUCCESS)
        return std::unexpected(MakeError("ma_device_init", r));
    // The stream takes the device only once it has opened, so Close never uninitializes one that
    // failed to.
    std::lock_guard lock(audio->lifeMu);
    audio->device = std::move(opened);
    return audio;
}

std::expected<void, Error> OutputStream::Play() {
    std::lock_guard lock(lifeMu);
    if (closed || !device)
        return std::unexpected(MakeError("ma_device_start", MA_INVALID_OPERATION));
    // A joinable player shows that the ring path runs; without a player, only the device's own
    // state tells.
    if (player.joinable() || ma_device_is_started(device.get()))
        return {};
    // The player fills the ring before the device's first callback comes, most of the time.
    if (!direct)
        player = std::jthread([this](std::stop_token stop) { playerLoop(stop); });
    if (ma_result r = ma_device_start(device.get()); r != MA_SUCCESS) {
        // Joining leaves the player unjoinable, so a later Play tries again instead of returning
        // early as if already started.
        if (player.joinable()) {
            player.request_stop();
            player.join();
        }
        return std::unexpected(MakeError("ma_device_start", r));
    }
    return {};
}

std::pair<std::uint32_t, std::uint32_t> OutputStream::DevicePeriod() {
    std::lock_guard lock(lifeMu);
    if (!device)
        return {0, 0};
    return {device->playback.internalPeriodSizeInFrames, device->playback.internalSampleRate};
}

// The order matters: the device stops and the player is joined before the device is freed, and the
// context goes last because the device depends on it. Holding lifeMu throughout cannot deadlock,
// as neither the callbacks nor playerLoop takes it.
void OutputStream::Close() {
    std::lock_guard lock(lifeMu);
    if (closed)
        return;
    closed = true;
    if (device)
        ma_device_stop(device.get());
    if (player.joinable()) {
        player.request_stop();
        player.join();
    }
    if (device) {
        ma_device_uninit(device.get());
        device.reset();
    }
    ctx.reset();
}

void OutputStream::dataCallback(ma_device* device, void* output, const void*,
                                ma_uint32 frameCount) {
    auto* self = static_cast<OutputStream*>(device->pUserData);
    self->callbacks.fetch_add(1, std::memory_order_relaxed);
    const std::uint32_t silent =
        self->ring.Drain(std::span(static_cast<float*>(output), frameCount));
    if (silent > 0)
        self->underrun.fetch_add(silent, std::memory_order_relaxed);
}

// Renders in pieces no longer than directBlock. At a buffer size of 256 that holds 4096 samples,
// so a request for 5000 frames becomes 4096 and then 904.
void OutputStream::directCallback(ma_device* device, void* output, const void*,
                                  ma_uint32 frameCount) {
    auto* self = static_cast<OutputStream*>(device->pUserData);
    self->callbacks.fetch_add(1, std::memory_order_relaxed);
    auto* out = static_cast<float*>(output);
    for (std::size_t done = 0; done < frameCount;) {
        const std::size_t len = std::min<std::size_t>(frameCount - done, self->directBlock.size());
        const std::span<double> block = std::span(self->directBlock).first(len);
        const std::size_t got = std::min(self->direct->ProcessBlock(block), len);
        self->directBlocks.fetch_add(1, std::memory_order_relaxed);
        for (std::size_t i = 0; i < got; ++i)
            out[done + i] = OutputSample(block[i]);
        // A short block ends the callback: the rest of the request is silenced and counted, not
        // asked for again. With 256 frames wanted and 100 given, 156 zeros are written.
        if (got < len) {
            std::fill(out + done + got, out + frameCount, 0.0f);
            self->underrun.fetch_add(std::int64_t(frameCount - done - got),
                                     std::memory_order_relaxed);
            return;
        }
        done += len;
    }
}

void OutputStream::notificationCallback(const ma_device_notification* notification) {
    auto* self = static_cast<OutputStream*>(notification->pDevice->pUserData);
    switch (notification->type) {
    case ma_device_notification_type_stopped:
    case ma_device_notification_type_interruption_began:
        self->interrupted.store(true, std::memory_order_relaxed);
        break;
    case ma_device_notification_type_started:
    case ma_device_notification_type_interruption_ended:
        self->interrupted.store(false, std::memory_order_relaxed);
        break;
    case ma_device_notification_type_rerouted:
        self->reroutes.fetch_add(1, std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

void OutputStream::playerLoop(std::stop_token stop) {
    tollwick::ticker::Waiter waiter;
    // Stop is checked between fills, so the join in Close waits for a fill under way to return.
    while (!stop.stop_requested()) {
        ring.FillFrom(reader);
        // A full ring holds 93 ms, so looking again in 5 ms wastes little of it and spares the
        // processor a thousand wake-ups a second; a processor that gave nothing is asked again
        // in about a millisecond.
        const bool full = ring.Queued() == PlaybackRing::CapacityFrames;
        waiter.For(stop, std::chrono::milliseconds(full ? 5 : 1));
    }
}

} // namespace audio
