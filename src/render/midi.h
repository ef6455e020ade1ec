// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The core's events from a standard MIDI file.

#include "engine/vocoder_core.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace render {

// The channel messages of a standard MIDI file's bytes as the core's events, read as live MIDI
// input reads them (notes with their velocities, the sustain pedal, all notes off, all sound off,
// pitch bend, on every channel), in time order, each `time` the absolute sample on which the
// file's tempo map places its tick. `name` only labels the error, which comes back as one line
// for bytes that are no standard MIDI file or start no note. Any thread.
std::expected<std::vector<engine::CoreEvent>, std::string>
ParseMidi(std::span<const std::uint8_t> bytes, const std::string& name);

// ParseMidi on the contents of the file at `path`; an unreadable file is an error too.
// Any thread.
std::expected<std::vector<engine::CoreEvent>, std::string> ReadMidi(const std::string& path);

} // namespace render
