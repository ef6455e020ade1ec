// SPDX-License-Identifier: GPL-3.0-or-later
// For tests only: reaches the capture's callback and its ring without a device, as miniaudio's
// capture thread would.
#pragma once

#include "audio/mic.h"

#include <memory>
#include <mutex>
#include <span>

namespace audio {

struct MicCaptureProbe {
    static std::shared_ptr<MicCapture> Detached(std::int64_t period = MicCapture::PeriodFrames) {
        return std::shared_ptr<MicCapture>(new MicCapture(nullptr, period));
    }
    static void Feed(MicCapture& mic, std::span<const float> frames) {
        mic.onData(frames.data(), ma_uint32(frames.size()));
    }
    static void FeedNothing(MicCapture& mic) {
        mic.onData(nullptr, 2048);
        const float x = 1;
        mic.onData(&x, 0);
    }
    static double Slot(const MicCapture& mic, std::size_t i) { return mic.ring[i].load(); }
};

} // namespace audio
