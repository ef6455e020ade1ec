// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress bar that a long render draws on a terminal.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace render {

// One redrawn line such as "[#######-------------]  35%  0:42 / 2:00", the times being the
// audio rendered and its whole length. Any thread.
std::string ProgressLine(std::int64_t doneSamples, std::int64_t totalSamples);

// Draws the bar on `out` once a render has taken a second, so that short renders stay silent,
// and redraws it at most ten times a second. Render thread.
class Progress {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration Delay = std::chrono::seconds(1);
    static constexpr Clock::duration Interval = std::chrono::milliseconds(100);

    // A bar for `totalSamples` started at `start`; a disabled one never draws.
    Progress(std::ostream& out, bool enabled, std::int64_t totalSamples, Clock::time_point start);
    // Reports `doneSamples` rendered at `now`.
    void Update(std::int64_t doneSamples, Clock::time_point now);
    // Redraws the bar with the last count and ends its line, if one was drawn, so that what
    // follows starts on a line of its own.
    void Finish();

private:
    std::ostream& out;
    const bool enabled;
    const std::int64_t total;
    const Clock::time_point start;
    Clock::time_point lastDraw{};
    std::int64_t done = 0;
    bool drawn = false;
};

} // namespace render
