// SPDX-License-Identifier: GPL-3.0-or-later
// miniaudio's implementation, in a translation unit of its own.
#include "audio/jack_server.h"

#include <atomic>

namespace audio {
namespace {
std::atomic<bool> connectJackPorts{true};
} // namespace

void ConnectJackPorts(bool connect) {
    connectJackPorts.store(connect, std::memory_order_relaxed);
}

bool JackConnectsPorts() {
    return connectJackPorts.load(std::memory_order_relaxed);
}
} // namespace audio

#define MINIAUDIO_IMPLEMENTATION
#include <miniaudio.h>
