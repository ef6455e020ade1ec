#pragma once
// A standard MIDI file cut down to what a render needs, in a form that libsmf reads safely.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace render {

// The same file with only its notes, controllers and pitch bends (each with its own status byte)
// and its tempo changes, every track closed by its end event, or none when `bytes` are no standard
// MIDI file or a damaged one (a chunk cut short, an event that runs past its track, a data byte
// where a status belongs). Delta times of the events left out carry over to the next one kept,
// so every kept event stays at its tick. libsmf reads past its buffer or aborts on such damage,
// and on some well-formed events it does not know (escaped system exclusive), so it is only ever
// given this form. Any thread.
std::optional<std::vector<std::uint8_t>> CleanMidi(std::span<const std::uint8_t> bytes);

} // namespace render
