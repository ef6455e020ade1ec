// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The miniaudio context that devices are listed and opened on.

#include "audio/error.h"

#include <expected>
#include <memory>
#include <miniaudio.h>
#include <span>

namespace audio {

// A shared miniaudio context; the last owner uninitialises and frees it.
using Context = std::shared_ptr<ma_context>;

// The names of the program's JACK clients: the output's, and the microphone's (whose context
// also lists the devices), so that a patchbay tells them apart and keeps their connections.
inline constexpr char JackClientName[] = "brimvale";
inline constexpr char JackMicClientName[] = "brimvale-mic";

// Initialises a miniaudio context on `backends` in that order, or on miniaudio's default order
// when the list is empty; default configuration but for the name of its JACK clients, no log
// callback. Event thread.
std::expected<Context, Error> InitAudio(std::span<const ma_backend> backends = {},
                                        const char* jackClient = JackClientName);

} // namespace audio
