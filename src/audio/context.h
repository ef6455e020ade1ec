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

// Initialises a miniaudio context on `backends` in that order, or on miniaudio's default order
// when the list is empty; default configuration, no log callback. Event thread.
std::expected<Context, Error> InitAudio(std::span<const ma_backend> backends = {});

} // namespace audio
