// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The microphone: capture devices, and one capture into a one-second ring that the block
// processor reads once per output block.

#include "audio/context.h"
#include "audio/devices.h"
#include "audio/error.h"
#include "audio/source.h"
#include "params/audio_constants.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <miniaudio.h>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace audio {

// A running capture of one device: mono, 44100 Hz, 32-bit float, periods of 2048 frames unless
// asked for others. The capture thread writes every sample into a one-second ring; Read hands
// them out in order, close behind the writer. Neither side locks: one writer, one reader.
class MicCapture final : public Microphone {
public:
    static constexpr std::int64_t RingSamples = params::SampleRate;    // one second
    static constexpr std::int64_t PeriodFrames = params::BlockSamples; // the default period
    static constexpr std::uint32_t SampleRate = params::SampleRate;    // Hz

    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;
    // Closes the device. Any thread but the capture thread.
    ~MicCapture() override;

    // Fills `out` with the samples that follow the previous read and returns its length. When
    // more than a block and two periods wait it first skips the oldest, so the delay stays
    // short (at periods below the default, also slack that half a second of reads never used);
    // when fewer than the block wait it hands out what there is, then zeros. One reading
    // thread at a time (the player, or the output device's thread); does not lock or allocate.
    std::size_t Read(std::span<double> out) override;
    // RMS of the latest captured period, 0..1 for a full-scale signal. Any thread.
    double Level() const;
    // The largest magnitude in the latest captured period; 1 or more where it clipped. Any
    // thread.
    double Peak() const { return peak.load(std::memory_order_relaxed); }
    // Stops and releases the device; afterwards no capture callback runs. A second call does
    // nothing. Read and Level keep working on what was captured. Event thread.
    void Close();

    // Samples written to the ring since the capture was opened. Any thread.
    std::int64_t CapturedSamples() const { return wPos.load(std::memory_order_acquire); }
    // The frames per period asked of the device. Any thread.
    std::int64_t Period() const { return period; }
    // Captured samples that Read skipped to catch up with the writer. Any thread.
    std::int64_t SkippedSamples() const { return skipped.load(std::memory_order_relaxed); }
    // Zeros that Read handed out because too few samples had been captured. Any thread.
    std::int64_t MissingSamples() const { return missing.load(std::memory_order_relaxed); }

private:
    friend std::expected<std::shared_ptr<MicCapture>, Error>
    NewMicCaptureDevice(const Context& ctx, const DeviceID& id, std::int64_t periodFrames);
    friend struct MicCaptureProbe; // tests drive the capture callback directly

    MicCapture(Context ctx, std::int64_t periodFrames);
    static std::expected<std::shared_ptr<MicCapture>, Error>
    newMicCapture(const Context& ctx, const ma_device_id* id, std::int64_t periodFrames);
    static void dataCallback(ma_device* device, void* output, const void* input,
                             ma_uint32 frameCount);
    // Stores one captured period of 32-bit floats. Capture thread.
    void onData(const void* input, ma_uint32 frameCount);
    void catchUp(std::int64_t& avail, std::int64_t blockLen, std::int64_t written);
    void trimSlack(std::int64_t& avail, std::int64_t blockLen);
    void copyFromRing(std::int64_t from, std::span<double> out) const;

    const Context ctx;
    std::mutex deviceMu; // over device only; never held with mu
    std::unique_ptr<ma_device> device;

    const std::int64_t period;
    // Slots are atomics so that a reader far behind a lapping writer reads stale samples, never
    // torn ones; relaxed loads and stores cost what plain ones do.
    std::vector<std::atomic<double>> ring;
    std::atomic<std::int64_t> wPos{0};   // written by the capture thread, after its samples
    std::int64_t rPos = 0;               // the reader's own
    std::int64_t slackReads = 0;         // samples read since the slack was last looked at
    std::int64_t slackMin = RingSamples; // the least waiting beyond a block since then
    std::atomic<double> level{0};
    std::atomic<double> peak{0};
    std::atomic<std::int64_t> skipped{0};
    std::atomic<std::int64_t> missing{0};
};

// Opens and starts a capture on the device with identifier `id` of `ctx`, asking for periods of
// `periodFrames`. Event thread.
std::expected<std::shared_ptr<MicCapture>, Error>
NewMicCaptureDevice(const Context& ctx, const DeviceID& id,
                    std::int64_t periodFrames = MicCapture::PeriodFrames);

} // namespace audio
