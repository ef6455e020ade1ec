// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/mic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {

MicCapture::MicCapture(Context ctx, std::int64_t periodFrames)
    : ctx(std::move(ctx)), period(std::clamp<std::int64_t>(periodFrames, 1, RingSamples / 4)),
      ring(RingSamples) {}

MicCapture::~MicCapture() {
    Close();
}

std::expected<std::shared_ptr<MicCapture>, Error>
NewMicCaptureDevice(const Context& ctx, const DeviceID& id, std::int64_t periodFrames) {
    ma_device_id maID;
    std::memcpy(&maID, id.data(), sizeof(maID));
    return MicCapture::newMicCapture(ctx, &maID, periodFrames);
}

std::expected<std::shared_ptr<MicCapture>, Error>
MicCapture::newMicCapture(const Context& ctx, const ma_device_id* id, std::int64_t periodFrames) {
    if (!ctx)
        return std::unexpected(MakeError("ma_device_init", MA_INVALID_ARGS));
    std::shared_ptr<MicCapture> mic(new MicCapture(ctx, periodFrames));
    ma_device_config config = ma_device_config_init(ma_device_type_capture);
    config.sampleRate = SampleRate;
    config.periodSizeInFrames = ma_uint32(mic->period);
    if (mic->period < PeriodFrames) {
        config.performanceProfile = ma_performance_profile_low_latency;
        config.noFixedSizedCallback = MA_TRUE; // a period of delay otherwise; any length is fine
    }
    config.capture.pDeviceID = id;
    config.capture.format = ma_format_f32;
    config.capture.channels = 1;
    config.dataCallback = &MicCapture::dataCallback;
    config.pUserData = mic.get();

    auto device = std::make_unique<ma_device>();
    if (ma_result r = ma_device_init(ctx.get(), &config, device.get()); r != MA_SUCCESS)
        return std::unexpected(MakeError("ma_device_init", r));
    if (ma_result r = ma_device_start(device.get()); r != MA_SUCCESS) {
        ma_device_uninit(device.get());
        return std::unexpected(MakeError("ma_device_start", r));
    }
    std::lock_guard lock(mic->deviceMu);
    mic->device = std::move(device);
    return mic;
}

void MicCapture::dataCallback(ma_device* device, void*, const void* input, ma_uint32 frameCount) {
    static_cast<MicCapture*>(device->pUserData)->onData(input, frameCount);
}

void MicCapture::onData(const void* input, ma_uint32 frameCount) {
    if (input == nullptr || frameCount == 0)
        return;
    const auto* samples = static_cast<const float*>(input);
    std::int64_t w = wPos.load(std::memory_order_relaxed);
    double sum = 0;
    double top = 0;
    for (ma_uint32 i = 0; i < frameCount; ++i) {
        // A faulty driver's NaN or infinity would stay in the vocoder's filters for good.
        const double v = std::isfinite(samples[i]) ? double(samples[i]) : 0.0;
        ring[std::size_t(w % RingSamples)].store(v, std::memory_order_relaxed);
        ++w;
        sum += v * v;
        top = std::max(top, std::abs(v));
    }
    wPos.store(w, std::memory_order_release);
    level.store(std::sqrt(sum / frameCount), std::memory_order_relaxed);
    peak.store(top, std::memory_order_relaxed);
}

std::size_t MicCapture::Read(std::span<double> out) {
    const auto n = std::int64_t(out.size());
    const std::int64_t w = wPos.load(std::memory_order_acquire);
    std::int64_t avail = std::max<std::int64_t>(0, w - rPos);
    catchUp(avail, n, w);
    trimSlack(avail, n);
    if (avail < n) {
        copyFromRing(rPos, out.first(std::size_t(avail)));
        std::fill(out.begin() + avail, out.end(), 0.0);
        missing.fetch_add(n - avail, std::memory_order_relaxed);
        rPos = w;
    } else {
        copyFromRing(rPos, out);
        rPos += n;
    }
    return out.size();
}

// What waits at a read swings by about a period either way as the capture and output clocks
// jitter against each other, so up to a block and two periods is left alone. A backlog just
// over that (clock drift) loses its excess; a larger one (reads paused, the first read) is cut
// to a block and one period.
void MicCapture::catchUp(std::int64_t& avail, std::int64_t blockLen, std::int64_t written) {
    const std::int64_t target = std::min(blockLen + period, RingSamples);
    const std::int64_t tolerated = std::min(target + period, RingSamples);
    if (avail <= tolerated)
        return;
    const std::int64_t keep = avail > tolerated + period ? target : tolerated;
    skipped.fetch_add(avail - keep, std::memory_order_relaxed);
    rPos = written - keep;
    avail = keep;
}

// At short periods a period of slack is most of the delay from microphone to speaker. When the
// capture and the output run in step (JACK calls both in each cycle), more than a block waits at
// every read: what never ran down in half a second of reads is dropped, keeping a quarter
// period against jitter. A half second with a shortfall trims nothing.
void MicCapture::trimSlack(std::int64_t& avail, std::int64_t blockLen) {
    if (period >= PeriodFrames)
        return;
    slackMin = std::min(slackMin, avail - blockLen);
    slackReads += blockLen;
    if (slackReads < RingSamples / 2)
        return;
    const std::int64_t trim = slackMin - period / 4;
    if (trim > 0) {
        skipped.fetch_add(trim, std::memory_order_relaxed);
        rPos += trim;
        avail -= trim;
    }
    slackReads = 0;
    slackMin = RingSamples;
}

void MicCapture::copyFromRing(std::int64_t from, std::span<double> out) const {
    auto slot = std::size_t(from % RingSamples);
    for (double& s : out) {
        s = ring[slot].load(std::memory_order_relaxed);
        slot = slot + 1 == ring.size() ? 0 : slot + 1;
    }
}

double MicCapture::Level() const {
    return level.load(std::memory_order_relaxed);
}

void MicCapture::Close() {
    std::lock_guard lock(deviceMu);
    if (!device)
        return;
    // ma_device_stop returns only once the data callback has finished, so no onData follows.
    ma_device_stop(device.get());
    ma_device_uninit(device.get());
    device.reset();
}

} // namespace audio
