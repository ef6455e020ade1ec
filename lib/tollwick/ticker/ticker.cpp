// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/ticker/ticker.h"

namespace tollwick::ticker {

// Computes due times on a fixed grid and blocks a thread until such a time or a stop request.
Clock::time_point NextTick(Clock::time_point last, Clock::time_point now, Clock::duration period) {
    if (now < last || period <= Clock::duration::zero()) {
        return last + period;
    }
    // The integer division drops the part period: 40 ms late at a 33 ms period gives 33 + 33 = 66.
    return last + (now - last) / period * period + period;
}

bool Waiter::Until(std::stop_token stop, Clock::time_point until) {
    std::unique_lock lock(mu);
    wake.wait_until(lock, stop, until, [] { return false; });
    return stop.stop_requested();
}

} // namespace tollwick::ticker
