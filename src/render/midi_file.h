// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A standard MIDI file read into timed channel messages: one pass that checks every byte, so a
// damaged file gives no events rather than undefined behaviour.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace render {

// One channel message that plays (note on or off, controller, pitch bend), at its time.
struct MidiFileEvent {
    double seconds = 0;                  // from the start, through the file's tempo map
    std::array<std::uint8_t, 3> bytes{}; // status byte with its channel, and two data bytes
};

// What a file holds for a render.
struct MidiFileContents {
    std::vector<MidiFileEvent> events; // every track's, in time order (ties: track order)
    bool smpte = false;                // times in SMPTE frames: not read, no events
};

// The notes, controllers and pitch bends of every track, in time order, through the tempo map
// (120 beats a minute until the first tempo change); none when `bytes` are no standard MIDI file
// or a damaged one (a chunk cut short, an event that runs past its track, a data byte where a
// status belongs, a system message that does not belong in a file). System exclusive and other
// meta events are skipped; a track ends at its end event. Any thread.
std::optional<MidiFileContents> ReadMidiFile(std::span<const std::uint8_t> bytes);

} // namespace render
