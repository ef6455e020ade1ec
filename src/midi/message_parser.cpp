#include "midi/message_parser.h"

namespace midi {
namespace {

using engine::CoreEvent;
using Type = CoreEvent::Type;

constexpr std::uint8_t sysExStart = 0xF0;
constexpr std::uint8_t firstRealTime = 0xF8;

// Data bytes that follow a channel status.
int dataLength(std::uint8_t status) {
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

} // namespace

bool MessageParser::take(std::uint8_t b, CoreEvent& e) {
    // Real-time bytes may fall between any two bytes and change nothing.
    if (b >= firstRealTime)
        return false;
    if (b & 0x80) {
        // Any other status ends a SysEx and the message before it; system messages (SysEx and
        // system common) also end the running status, so their data bytes are dropped.
        inSysEx = b == sysExStart;
        status = b < sysExStart ? b : 0;
        have = 0;
        return false;
    }
    if (inSysEx || status == 0)
        return false;
    data[have++] = b;
    if (have < dataLength(status))
        return false;
    have = 0;
    return complete(e);
}

// Makes the event of the channel message in `status` and `data`; false for those that play
// nothing here.
bool MessageParser::complete(CoreEvent& e) const {
    switch (status & 0xF0) {
    case 0x80:
        e = CoreEvent::NoteOff(data[0]);
        return true;
    case 0x90:
        e = data[1] == 0 ? CoreEvent::NoteOff(data[0]) : CoreEvent::NoteOn(data[0], data[1]);
        return true;
    case 0xB0:
        if (data[0] == 64)
            e = CoreEvent::Make(Type::Sustain, data[1] >= 64 ? 1 : 0);
        else if (data[0] == 120)
            e = CoreEvent::Make(Type::SoundOff);
        else if (data[0] == 123)
            e = CoreEvent::Make(Type::ReleaseAll);
        else
            return false;
        return true;
    case 0xE0: {
        const int value = data[0] | (data[1] << 7);
        e = CoreEvent::Make(Type::PitchBend, 0, (value - 8192) / 8192.0 * BendRangeSemitones);
        return true;
    }
    default:
        return false;
    }
}

} // namespace midi
