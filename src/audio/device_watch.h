// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Devices that come and go: the lists of one backend looked at again and again on a thread of
// their own, each change reported.

#include "audio/devices.h"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <thread>

namespace audio {

class DeviceWatch {
public:
    // Lists the devices now; an error while they cannot be had. The watch's thread.
    using Lister = std::function<std::expected<DeviceLists, Error>()>;
    // Called on the watch's thread with the new lists, or nothing when listing began to fail.
    using Listener = std::function<void(const std::optional<DeviceLists>&)>;

    // Starts the thread: every `interval`, asks `lister` and tells `onChange` when the answer
    // differs from the previous one, the first compared with `initial`. Event thread.
    DeviceWatch(Lister lister, const DeviceLists& initial, std::chrono::milliseconds interval,
                Listener onChange);
    // Stops and joins the thread. Event thread.
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Stops and joins the thread: once it returns, onChange is not called again. A second call
    // does nothing. Event thread.
    void Stop();

private:
    void loop(std::stop_token stop);

    Lister lister;
    std::optional<DeviceLists> last;
    const std::chrono::milliseconds interval;
    Listener onChange;
    std::jthread thread;
};

// A lister on a context of `backend` of its own, made again after a failed listing, so that a
// sound server that restarts is found again. Any thread, then the watch's.
DeviceWatch::Lister ListerFor(ma_backend backend);

} // namespace audio
