// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/device_watch.h"

#include "tollwick/ticker/ticker.h"

#include <array>

namespace audio {

// Polls a lister on a thread of its own and hands the listener an answer only when it differs from
// the last one kept. A failed listing is an answer too, the empty one. The thread is the last
// member, so the state it reads is initialised before it starts.
DeviceWatch::DeviceWatch(Lister lister, const DeviceLists& initial,
                         std::chrono::milliseconds interval, Listener onChange)
    : lister(std::move(lister)), last(initial), interval(interval), onChange(std::move(onChange)),
      thread([this](std::stop_token stop) { loop(stop); }) {}

DeviceWatch::~DeviceWatch() {
    Stop();
}

// Must not be called from onChange, where the thread would join itself.
void DeviceWatch::Stop() {
    if (thread.joinable()) {
        thread.request_stop();
        thread.join();
    }
}

void DeviceWatch::loop(std::stop_token stop) {
    tollwick::ticker::Waiter waiter;
    while (!waiter.For(stop, interval)) {
        auto lists = lister();
        std::optional<DeviceLists> now;
        if (lists)
            now = std::move(*lists);
        // Two failures in a row compare equal, so only the first is reported.
        if (now != last) {
            last = std::move(now);
            onChange(last);
        }
    }
}

DeviceWatch::Lister ListerFor(ma_backend backend) {
    // The closure keeps its context between calls, so a working one is reused.
    return [backend, ctx = Context()]() mutable -> std::expected<DeviceLists, Error> {
        if (!ctx) {
            auto made = InitAudio(std::array{backend});
            if (!made)
                return std::unexpected(made.error());
            ctx = *made;
        }
        auto lists = ListDevices(ctx);
        // A context whose server went away stays broken: the next look makes a new one.
        if (!lists)
            ctx.reset();
        return lists;
    };
}

} // namespace audio
