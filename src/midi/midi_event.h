// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One MIDI message as the real-time core's event: the translation the plugin applies to each
// event of its MIDI input, kept free of LV2 so that other MIDI sources can share it.

#include "engine/core_event.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace midi {

// Semitones at either end of the pitch-bend wheel in a bend event, which the core scales to the
// bend range it plays.
inline constexpr double PitchBendRangeSemitones = params::BendRange.def;
// The general-purpose switch that freezes the bands (the sustain pedal, 64, holds the notes).
inline constexpr std::uint8_t FreezeController = 80;
// The mod wheel, which deepens the vibrato.
inline constexpr std::uint8_t ModWheelController = 1;

// The core event for one complete MIDI message at sample offset `time`, on any channel; nothing
// for messages the instrument ignores and for malformed ones (no status byte, a data byte with
// its top bit set, or a length that does not fit the status). Any thread; does not allocate.
inline std::optional<engine::CoreEvent> CoreEventFromMidi(std::span<const std::uint8_t> msg,
                                                          std::int64_t time) {
    using engine::CoreEvent;
    using Type = CoreEvent::Type;
    if (msg.size() != 3 || (msg[0] & 0x80) == 0 || (msg[1] & 0x80) != 0 || (msg[2] & 0x80) != 0)
        return std::nullopt; // every message the instrument reads has two data bytes
    const std::uint8_t data1 = msg[1], data2 = msg[2];
    switch (msg[0] & 0xF0) {
    case 0x80:
        return CoreEvent::NoteOff(data1, time);
    case 0x90: // velocity 0 is a note off; the core treats it so
        return CoreEvent::NoteOn(data1, data2, time);
    case 0xE0: {
        const int value = data1 | (data2 << 7);
        return CoreEvent::Make(Type::PitchBend, 0,
                               (value - 8192) / 8192.0 * PitchBendRangeSemitones, time);
    }
    case 0xB0:
        if (data1 == 64)
            return CoreEvent::Make(Type::Sustain, data2 >= 64 ? 1 : 0, 0, time);
        if (data1 == ModWheelController)
            return CoreEvent::Make(Type::ModWheel, 0, data2 / 127.0, time);
        if (data1 == FreezeController)
            return CoreEvent::Make(Type::Freeze, data2 >= 64 ? 1 : 0, 0, time);
        if (data1 == 120)
            return CoreEvent::Make(Type::SoundOff, 0, 0, time);
        if (data1 == 123)
            return CoreEvent::Make(Type::ReleaseAll, 0, 0, time);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace midi
