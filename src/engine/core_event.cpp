// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core_event.h"

#include "engine/sound_options.h"

namespace engine {

// Builds the records the core applies: each factory starts from a default CoreEvent and sets only
// the fields it takes, so the others keep their defaults.
CoreEvent CoreEvent::NoteOn(std::uint8_t note, std::uint8_t velocity, std::int64_t time) {
    CoreEvent e;
    e.type = Type::NoteOn;
    e.note = note;
    e.velocity = velocity;
    e.time = time;
    return e;
}

CoreEvent CoreEvent::NoteOff(std::uint8_t note, std::int64_t time) {
    CoreEvent e;
    e.type = Type::NoteOff;
    e.note = note;
    e.time = time;
    return e;
}

CoreEvent CoreEvent::Make(Type type, std::int32_t number, double amount, std::int64_t time) {
    CoreEvent e;
    e.type = type;
    e.number = number;
    e.amount = amount;
    e.time = time;
    return e;
}

std::array<CoreEvent, params::SoundRows.size()> CoreEvent::Sound(const SoundOptions& o,
                                                                 std::int64_t time) {
    std::array<CoreEvent, params::SoundRows.size()> events;
    // Entry i of the table fills event i, so SoundFields must be as long as SoundRows: a longer
    // one would write past the array, a shorter one would leave default NoteOn events.
    for (std::size_t i = 0; i < SoundFields.size(); ++i)
        events[i] = SoundFields[i].Event(SoundFields[i].get(o), time);
    return events;
}

} // namespace engine
