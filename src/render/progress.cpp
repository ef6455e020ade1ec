// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/progress.h"

#include "render/notes.h"

#include <algorithm>

namespace render {
namespace {

// Width of the bar between its brackets. The filled and unfilled marks add up to it, so the text
// after the bar does not shift as the render advances.
constexpr int BarWidth = 30;

// Minutes are not split into hours, and part seconds are dropped: 33.5 s of samples reads 0:33.
std::string clockTime(std::int64_t samples) {
    const std::int64_t s = samples / std::int64_t(SampleRate);
    const std::int64_t sec = s % 60;
    return std::to_string(s / 60) + ":" + (sec < 10 ? "0" : "") + std::to_string(sec);
}

} // namespace

std::string ProgressLine(std::int64_t doneSamples, std::int64_t totalSamples) {
    // A total of zero counts as complete, which also keeps the division away from it.
    const double f =
        totalSamples > 0 ? std::clamp(double(doneSamples) / double(totalSamples), 0.0, 1.0) : 1.0;
    // The casts round down: 33.5 s of 120 s is 0.279, giving 8 marks and 27%.
    const int filled = int(f * BarWidth);
    const std::string pct = std::to_string(int(f * 100));
    return "[" + std::string(std::size_t(filled), '#') +
           std::string(std::size_t(BarWidth - filled), '-') + "] " +
           std::string(3 - std::min<std::size_t>(pct.size(), 3), ' ') + pct + "%  " +
           clockTime(std::min(doneSamples, totalSamples)) + " / " + clockTime(totalSamples);
}

Progress::Progress(std::ostream& out, bool enabled, std::int64_t totalSamples,
                   Clock::time_point start)
    : out(out), enabled(enabled), total(totalSamples), start(start) {}

void Progress::Update(std::int64_t doneSamples, Clock::time_point now) {
    // Stored before the early return, so that Finish shows the latest count even when this call
    // draws nothing.
    done = doneSamples;
    if (!enabled || now - start < Delay || (drawn && now - lastDraw < Interval))
        return;
    out << '\r' << ProgressLine(doneSamples, total) << std::flush;
    lastDraw = now;
    drawn = true;
}

void Progress::Finish() {
    if (drawn)
        out << '\r' << ProgressLine(done, total) << '\n' << std::flush;
    // A second Finish then writes nothing.
    drawn = false;
}

} // namespace render
