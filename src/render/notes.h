// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Note events of a render, placed on the sample grid, and the note list that the command line
// gives them in.

#include "params/audio_constants.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace render {

// The render's sample rate, the instrument's, in Hz.
inline constexpr double SampleRate = params::SampleRate;

// One note starting or stopping at a sample of the output.
struct NoteEvent {
    std::int64_t Sample = 0;   // output sample at which it takes effect, 0 = the first
    std::uint8_t Note = 0;     // MIDI note number
    std::uint8_t Velocity = 0; // 1..127 starts the note, 0 releases it

    bool operator==(const NoteEvent&) const = default;
};

// The sample nearest to `seconds` (0 or more) at SampleRate; huge times saturate far beyond any
// render. Any thread.
std::int64_t SampleAt(double seconds);

// Velocity of the notes of a note list, the one the panel plays.
inline constexpr std::uint8_t NoteListVelocity = 100;

// Turns a note list such as "0:48,52,55; 2.5:-; 3:50,53,57; 6:-" into events in time order.
// Each chord is the set of notes that sound from its time on: notes of the previous chord that
// are missing from it are released first, then its new notes start, in the order written;
// notes in both keep sounding. "-" releases everything. Times must not go back. A mistake comes
// back as one line that says at which character it is. Any thread.
std::expected<std::vector<NoteEvent>, std::string> ParseNoteList(std::string_view text);

} // namespace render
