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

// The name of every JACK client the program opens (JACK appends -01, -02 to repeats).
inline constexpr char JackClientName[] = "brimvale";

// Initialises a miniaudio context on `backends` in that order, or on miniaudio's default order
// when the list is empty; default configuration but for the JACK client's name, no log
// callback. Event thread.
std::expected<Context, Error> InitAudio(std::span<const ma_backend> backends = {});

// Stops the JACK library, when it is there, from printing its own messages: a missing server
// is the program's to report, in one line. Any thread, before JACK is used.
void QuietJack();

} // namespace audio
