// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI bytes to core events: what each message the instrument reads becomes, on any channel,
// and that everything else, malformed messages included, becomes nothing.
#include "midi/midi_event.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using engine::CoreEvent;
using Type = CoreEvent::Type;

// One whole message and its event; an empty `expected` means that the message must be ignored.
// Nothing carries over between cases, as CoreEventFromMidi keeps no running status.
struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<CoreEvent> expected;
};

// Stamps the offset that the loop below passes in, on a copy, so that the table can leave the time
// out.
CoreEvent at(CoreEvent e) {
    e.time = 77;
    return e;
}

TEST(CoreEventFromMidi, TranslatesWhatThePlayerSendsAndSkipsTheRest) {
    // Velocity 0 stays a NoteOn here; it is MessageParser that turns it into a NoteOff. A bend's
    // first data byte is the low one: 0x01, 0x60 make 0x60 * 128 + 1 = 0x3001, or 4097 above the
    // centre, just over 1 semitone, where swapped bytes would make 224. The highest bend is 8191 /
    // 4096, a little short of 2.
    const Case cases[] = {
        {"note on", {0x90, 60, 100}, at(CoreEvent::NoteOn(60, 100))},
        {"note on, channel 16", {0x9F, 127, 1}, at(CoreEvent::NoteOn(127, 1))},
        {"note on with velocity 0", {0x90, 60, 0}, at(CoreEvent::NoteOn(60, 0))},
        {"note off", {0x83, 48, 64}, at(CoreEvent::NoteOff(48))},
        {"pedal down", {0xB0, 64, 64}, at(CoreEvent::Make(Type::Sustain, 1))},
        {"pedal just up", {0xB0, 64, 63}, at(CoreEvent::Make(Type::Sustain, 0))},
        {"freeze on", {0xB3, 80, 127}, at(CoreEvent::Make(Type::Freeze, 1))},
        {"freeze off", {0xB0, 80, 63}, at(CoreEvent::Make(Type::Freeze, 0))},
        {"all notes off", {0xB5, 123, 0}, at(CoreEvent::Make(Type::ReleaseAll))},
        {"all sound off", {0xB0, 120, 0}, at(CoreEvent::Make(Type::SoundOff))},
        {"mod wheel up", {0xB0, 0x01, 127}, at(CoreEvent::Make(Type::ModWheel, 0, 1.0))},
        {"mod wheel half", {0xB0, 0x01, 0x40}, at(CoreEvent::Make(Type::ModWheel, 0, 64 / 127.0))},
        {"bend centre", {0xE0, 0x00, 0x40}, at(CoreEvent::Make(Type::PitchBend, 0, 0.0))},
        {"bend lowest", {0xE0, 0x00, 0x00}, at(CoreEvent::Make(Type::PitchBend, 0, -2.0))},
        {"bend highest",
         {0xE1, 0x7F, 0x7F},
         at(CoreEvent::Make(Type::PitchBend, 0, 16383 / 8192.0 * 2 - 2))},
        {"bend, low byte first",
         {0xE0, 0x01, 0x60},
         at(CoreEvent::Make(Type::PitchBend, 0, (0x3001 - 8192) / 4096.0))},
        {"program change", {0xC0, 5}, std::nullopt},
        {"aftertouch", {0xA0, 60, 10}, std::nullopt},
        {"song position", {0xF2, 1, 2}, std::nullopt},
        {"clock", {0xF8}, std::nullopt},
        {"empty", {}, std::nullopt},
        {"short note on", {0x90, 60}, std::nullopt},
        {"note on with a byte too many", {0x90, 60, 100, 0}, std::nullopt},
        {"no status byte", {0x10, 60, 100}, std::nullopt},
        {"data byte with its top bit", {0x90, 0x80, 100}, std::nullopt},
        {"velocity with its top bit", {0x90, 60, 0xFF}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<CoreEvent> got = midi::CoreEventFromMidi(c.bytes, 77);
        // An ASSERT, because the comparisons below read through both optionals: a mismatch has to
        // end the test before an empty one is dereferenced.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (!got)
            continue;
        EXPECT_EQ(got->type, c.expected->type) << c.what;
        EXPECT_EQ(got->note, c.expected->note) << c.what;
        EXPECT_EQ(got->velocity, c.expected->velocity) << c.what;
        EXPECT_EQ(got->number, c.expected->number) << c.what;
        // The table and the translation work out the bend in different orders, so the last bits of
        // the doubles may differ.
        EXPECT_DOUBLE_EQ(got->amount, c.expected->amount) << c.what;
        EXPECT_EQ(got->time, 77) << c.what;
    }
}

} // namespace
