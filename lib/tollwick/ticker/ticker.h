// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Periodic work on a thread of its own, and waits that a stop request cuts short. No Qt here.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tollwick::ticker {

using Clock = std::chrono::steady_clock;

// The first tick on last's grid of `period` that is later than now. Ticks missed while a task ran
// are skipped rather than made up in a burst, and the ticks keep their phase, so a task that
// is now and then late still runs once a period on average. Any thread.
Clock::time_point NextTick(Clock::time_point last, Clock::time_point now, Clock::duration period);

// A wait that only the time or a stop request ends. One per thread; make it before a loop, since
// making one allocates.
class Waiter {
public:
    // Waits until `until` or a stop request; true when the stop was requested.
    bool Until(std::stop_token stop, Clock::time_point until);
    // Waits for `d` or a stop request; true when the stop was requested.
    bool For(std::stop_token stop, Clock::duration d) { return Until(stop, Clock::now() + d); }

private:
    std::mutex mu;
    std::condition_variable_any wake; // only the stop request notifies it
};

// Calls task() once a period, the first one period from now, until a stop is requested; a late
// tick is skipped as NextTick says. The calling thread.
template <class Task> void Every(std::stop_token stop, Clock::duration period, Task task) {
    Waiter waiter;
    auto due = Clock::now() + period;
    while (!waiter.Until(stop, due)) {
        task();
        due = NextTick(due, Clock::now(), period);
    }
}

} // namespace tollwick::ticker
