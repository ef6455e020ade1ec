// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/message_parser.h"

#include "midi/midi_event.h"

#include <optional>

namespace midi {
namespace {

using engine::CoreEvent;
using Type = CoreEvent::Type;

constexpr std::uint8_t SysExStart = 0xF0;
constexpr std::uint8_t FirstRealTime = 0xF8;

// Data bytes that follow a channel status.
int dataLength(std::uint8_t status) {
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

} // namespace

MessageParser::Made MessageParser::take(std::uint8_t b, CoreEvent& e) {
    // Real-time bytes may fall between any two bytes and change nothing.
    if (b >= FirstRealTime)
        return Made::Nothing;
    if (b & 0x80) {
        // Any other status ends a SysEx and the message before it; system messages (SysEx and
        // system common) also end the running status, so their data bytes are dropped.
        inSysEx = b == SysExStart;
        status = b < SysExStart ? b : 0;
        have = 0;
        return Made::Nothing;
    }
    if (inSysEx || status == 0)
        return Made::Nothing;
    data[have++] = b;
    if (have < dataLength(status))
        return Made::Nothing;
    have = 0;
    if ((status & 0xF0) == 0xC0)
        return Made::Program;
    return complete(e) ? Made::Event : Made::Nothing;
}

// Makes the event of the channel message in `status` and `data` with the translation the plugin
// applies to its MIDI input, so that both play a message alike; false for those that play nothing
// here.
bool MessageParser::complete(CoreEvent& e) const {
    if (dataLength(status) != 2)
        return false;
    const std::uint8_t message[] = {status, data[0], data[1]};
    const std::optional<CoreEvent> made = midi::CoreEventFromMidi(message, 0);
    if (!made)
        return false;
    // A live note-on at velocity 0 is a note-off; saying so here keeps the keys' bookkeeping
    // to one type of event.
    e = made->type == Type::NoteOn && made->velocity == 0 ? CoreEvent::NoteOff(made->note) : *made;
    return true;
}

} // namespace midi
