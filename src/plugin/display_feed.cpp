// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/display_feed.h"

#include <algorithm>
#include <cmath>

namespace plugin {

// Thins rendered audio into panel frames: Add fills one point after another, and a full frame is
// copied to latest before Reset clears the one being built. At 48000 Hz a point spans 48000 / 30 /
// 256 = 6.25, cut to 6 samples.
DisplayFeed::DisplayFeed(double sampleRate)
    : step(std::max<std::uint32_t>(1, std::uint32_t(sampleRate / RefreshHz / Points))) {}

void DisplayFeed::Reset() {
    building = Frame();
    point = 0;
    inStep = 0;
    voiceSquares = 0;
}

bool DisplayFeed::Add(const float* out, const float* voice, std::uint32_t frames) {
    bool completed = false;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float y = std::isfinite(out[i]) ? out[i] : 0.0f;
        float& p = building.wave[point];
        if (inStep == 0 || std::fabs(y) > std::fabs(p))
            p = y;
        if (voice != nullptr && std::isfinite(voice[i]))
            voiceSquares += double(voice[i]) * voice[i];
        if (++inStep < step)
            continue;
        inStep = 0;
        if (++point < Points)
            continue;
        // Divides by every sample of the frame, so skipped voice samples count as silence.
        building.level = float(std::sqrt(voiceSquares / (double(step) * Points)));
        latest = building;
        Reset();
        completed = true;
    }
    return completed;
}

} // namespace plugin
