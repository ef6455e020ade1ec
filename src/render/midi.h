#pragma once
// Note events from a standard MIDI file.

#include "render/notes.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace render {

// The note starts and stops of a standard MIDI file's bytes, in time order, every tick placed
// through the file's tempo map on the nearest sample. Notes on every channel count; a note-on
// with velocity 0 is a note-off. `name` only labels the error, which comes back as one line for
// bytes that are no standard MIDI file or hold no note. Any thread.
std::expected<std::vector<NoteEvent>, std::string> ParseMidi(std::span<const std::uint8_t> bytes,
                                                             const std::string& name);

// ParseMidi on the contents of the file at `path`; an unreadable file is an error too.
// Any thread.
std::expected<std::vector<NoteEvent>, std::string> ReadMidi(const std::string& path);

} // namespace render
