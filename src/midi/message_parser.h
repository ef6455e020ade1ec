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
    // stamped with `time`, and onProgram(std::uint8_t) with each program change's number.
    template <class Sink, class ProgramSink>
    void Feed(std::span<const std::uint8_t> bytes, std::int64_t time, Sink&& sink,
              ProgramSink&& onProgram) {
        engine::CoreEvent e;
        for (const std::uint8_t b : bytes)
            switch (take(b, e)) {
            case Made::Event:
                e.time = time;
                sink(static_cast<const engine::CoreEvent&>(e));
                break;
            case Made::Program:
                onProgram(data[0]);
                break;
            case Made::Nothing:
                break;
            }
    }
    template <class Sink>
    void Feed(std::span<const std::uint8_t> bytes, std::int64_t time, Sink&& sink) {
        Feed(bytes, time, sink, [](std::uint8_t) {});
    }
    // Forgets any message in progress and the running status.
    void Reset() { *this = MessageParser(); }

private:
    enum class Made { Nothing, Event, Program };
    // Takes one byte: what the message it completed makes (an event into `e`).
    Made take(std::uint8_t b, engine::CoreEvent& e);
    bool complete(engine::CoreEvent& e) const;

    std::uint8_t status = 0; // the channel status in force, 0 for none
    std::uint8_t data[2] = {0, 0};
    int have = 0;         // data bytes of the current message so far
    bool inSysEx = false; // inside F0 ... F7
};

} // namespace midi
