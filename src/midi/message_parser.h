// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI bytes to the core's events: a stateful reader of a MIDI byte stream that may arrive in
// pieces of any size, on every channel at once.

#include "engine/core_event.h"

#include <cstdint>
#include <span>

namespace midi {

// Reads a MIDI byte stream and turns its channel messages into CoreEvents: note on (velocity 0
// as note off), note off, the sustain pedal (CC 64), all sound off (CC 120), all notes off
// (CC 123) and pitch bend. Running status is kept across calls; SysEx (even when split between
// calls), system common messages, real-time bytes anywhere, other messages and incomplete ones
// are skipped. One thread at a time; does not allocate.
class MessageParser {
public:
    // Reads `bytes` and calls sink(const engine::CoreEvent&) for each message they complete,
    // stamped with `time`.
    template <class Sink>
    void Feed(std::span<const std::uint8_t> bytes, std::int64_t time, Sink&& sink) {
        engine::CoreEvent e;
        for (const std::uint8_t b : bytes)
            if (take(b, e)) {
                e.time = time;
                sink(static_cast<const engine::CoreEvent&>(e));
            }
    }
    // Forgets any message in progress and the running status.
    void Reset() { *this = MessageParser(); }

private:
    // Takes one byte; true when it completed a message that makes `e`.
    bool take(std::uint8_t b, engine::CoreEvent& e);
    bool complete(engine::CoreEvent& e) const;

    std::uint8_t status = 0; // the channel status in force, 0 for none
    std::uint8_t data[2] = {0, 0};
    int have = 0;         // data bytes of the current message so far
    bool inSysEx = false; // inside F0 ... F7
};

} // namespace midi
