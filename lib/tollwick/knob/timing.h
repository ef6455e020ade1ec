// SPDX-License-Identifier: GPL-3.0-or-later
// The clock and the one-shot timer a knob uses, replaceable so that tests control time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tollwick::knob {

// Reads a monotonic clock.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The process's monotonic clock (std::chrono::steady_clock). Any thread.
Clock SteadyClock();

// A timer that calls a function once after a delay, on the event thread.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Starts the timer, replacing any pending run: onFire is called once after delay unless
    // Stop or Start comes first. Event thread.
    virtual void Start(std::chrono::milliseconds delay, std::function<void()> onFire) = 0;
    // Cancels a pending run; does nothing when none is pending. Event thread.
    virtual void Stop() = 0;
};

// A one-shot timer driven by the Qt event loop of the calling thread. Event thread.
std::unique_ptr<OneShotTimer> NewQtOneShotTimer();

} // namespace tollwick::knob
