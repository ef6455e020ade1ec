// SPDX-License-Identifier: GPL-3.0-or-later
// The byte-stream reader: each row's bytes give the same events whether they come whole, one
// byte at a time, or split in two at any point.
#include "midi/message_parser.h"

#include "midi/event_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::CoreEvent;
using Type = CoreEvent::Type;
using Bytes = std::vector<std::uint8_t>;

using midi::test::Texts;

// Feeds `bytes` to a fresh parser in the pieces that `cuts` (ascending positions) make.
std::vector<std::string> parse(const Bytes& bytes, const std::vector<std::size_t>& cuts) {
    // A new parser for each call, so no running status or half-read SysEx passes from one way of
    // cutting the bytes to the next.
    midi::MessageParser parser;
    std::vector<CoreEvent> out;
    std::size_t from = 0;
    auto sink = [&](const CoreEvent& e) { out.push_back(e); };
    // The cuts must ascend: `to - from` is unsigned and would wrap round for a cut behind the last
    // one. A cut at 0 or at the end makes an empty piece, which must change nothing.
    for (std::size_t to : cuts) {
        parser.Feed(std::span(bytes).subspan(from, to - from), 7, sink);
        from = to;
    }
    // What is left after the last cut; without cuts, the whole row in one call.
    parser.Feed(std::span(bytes).subspan(from), 7, sink);
    return Texts(out);
}

// The helpers stamp time 7 as `parse` does, so an expected event and a parsed one can differ only
// in what the bytes meant.
CoreEvent on(std::uint8_t note, std::uint8_t velocity) {
    return CoreEvent::NoteOn(note, velocity, 7);
}
CoreEvent off(std::uint8_t note) {
    return CoreEvent::NoteOff(note, 7);
}
CoreEvent make(Type type, int number = 0, double amount = 0) {
    return CoreEvent::Make(type, number, amount, 7);
}
CoreEvent pedal(bool down) {
    return make(Type::Sustain, down ? 1 : 0);
}
// Rows give the bend in semitones, with 2 at either end: data bytes 0 and 96 make 96 * 128 =
// 12288, which is 4096 above the centre of 8192 and so half of the way up, 1 semitone.
CoreEvent bend(double semitones) {
    return make(Type::PitchBend, 0, semitones);
}

struct Row {
    std::string what;
    Bytes bytes;
    std::vector<CoreEvent> events;
};

const std::vector<Row>& rows() {
    // Some rows do more than their names say. In "SysEx in the middle" the 0x90 ends the SysEx and
    // begins a note-on, which 0xF7 cuts off after one data byte. In "a data byte above 127" 0xC8
    // is itself a program change status, dropped when 0x90 follows. Completed program changes go
    // to Feed's second sink, which `parse` does not pass, so they give no events here.
    static const std::vector<Row> table = {
        {"note on and off on channel 1", {0x90, 60, 100, 0x80, 60, 64}, {on(60, 100), off(60)}},
        {"every channel counts",
         {0x9F, 48, 1, 0x85, 48, 0, 0x93, 50, 127},
         {on(48, 1), off(48), on(50, 127)}},
        {"velocity 0 is a note off", {0x90, 60, 0}, {off(60)}},
        {"running status", {0x90, 60, 100, 64, 90, 60, 0}, {on(60, 100), on(64, 90), off(60)}},
        {"running status across a real-time byte",
         {0x90, 60, 0xF8, 100, 0xFE, 62, 0xFF, 70},
         {on(60, 100), on(62, 70)}},
        {"a real-time byte before the first status", {0xF8, 0xFA, 0x90, 1, 2}, {on(1, 2)}},
        {"SysEx in the middle",
         {0x90, 60, 100, 0xF0, 0x7E, 0x90, 0x00, 0xF7, 0x80, 60, 0},
         {on(60, 100), off(60)}},
        {"SysEx ends the running status",
         {0x90, 60, 100, 0xF0, 1, 2, 0xF7, 62, 100},
         {on(60, 100)}},
        {"SysEx with real-time bytes inside",
         {0xF0, 0x41, 0xF8, 0x10, 0xF7, 0x90, 1, 1},
         {on(1, 1)}},
        {"SysEx cut off by a status", {0xF0, 0x41, 0x10, 0x90, 61, 99}, {on(61, 99)}},
        {"system common messages and their data",
         {0xF2, 0x10, 0x20, 0xF3, 5, 0xF1, 3, 0x90, 2, 3},
         {on(2, 3)}},
        {"a truncated message is dropped", {0x90, 60, 0x80, 61, 0}, {off(61)}},
        {"a data byte above 127 cuts a message", {0x90, 60, 0xC8, 0x90, 62, 1}, {on(62, 1)}},
        {"data before any status", {60, 100, 0x90, 60, 100}, {on(60, 100)}},
        {"a lone trailing byte", {0x90, 60, 100, 61}, {on(60, 100)}},
        {"program change and channel pressure take one byte",
         {0xC0, 5, 0xD0, 9, 0x90, 60, 100},
         {on(60, 100)}},
        {"running program change swallows single bytes", {0xC0, 5, 6, 7, 0x90, 60, 1}, {on(60, 1)}},
        {"key pressure takes two", {0xA0, 60, 40, 0x90, 60, 1}, {on(60, 1)}},
        {"sustain pedal down and up at 64",
         {0xB0, 64, 64, 0xB0, 64, 63, 0xB5, 64, 127, 0xB0, 64, 0},
         {pedal(true), pedal(false), pedal(true), pedal(false)}},
        {"all notes off and all sound off",
         {0xB0, 123, 0, 0xB7, 120, 0},
         {make(Type::ReleaseAll), make(Type::SoundOff)}},
        {"other controllers play nothing", {0xB0, 2, 64, 7, 100, 121, 0, 0x90, 5, 5}, {on(5, 5)}},
        {"pitch bend centre, ends and a quarter",
         {0xE0, 0, 64, 0xE0, 0, 0, 0xE0, 127, 127, 0xE0, 0, 96},
         {bend(0), bend(-2), bend(8191.0 / 8192 * 2), bend(1)}},
        {"pitch bend keeps the low 7 bits", {0xE0, 1, 64}, {bend(2.0 / 8192)}},
    };
    return table;
}

TEST(MessageParser, BytesGiveTheirEventsInAnyPieces) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(parse(row.bytes, {}), Texts(row.events)) << "whole";
        // Cuts from 1 to size - 1 leave one byte in each piece; the last byte is fed after the
        // loop in `parse`.
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < row.bytes.size(); ++i)
            everyByte.push_back(i);
        EXPECT_EQ(parse(row.bytes, everyByte), Texts(row.events)) << "byte by byte";
        for (std::size_t cut = 0; cut <= row.bytes.size(); ++cut)
            EXPECT_EQ(parse(row.bytes, {cut}), Texts(row.events)) << "split at " << cut;
    }
}

TEST(MessageParser, ResetForgetsTheRunningStatusAndAMessageInProgress) {
    midi::MessageParser parser;
    std::vector<CoreEvent> out;
    auto sink = [&](const CoreEvent& e) { out.push_back(e); };
    // The parser now holds status 0x90 and one data byte. Without the Reset, 100 would complete a
    // note-on for 60, and 62, 100 would make another by running status.
    parser.Feed(Bytes{0x90, 60}, 0, sink);
    parser.Reset();
    parser.Feed(Bytes{100, 62, 100}, 0, sink);
    EXPECT_TRUE(out.empty());
    parser.Feed(Bytes{0xF0, 1}, 0, sink);
    parser.Reset();
    parser.Feed(Bytes{0x90, 1, 1}, 0, sink);
    EXPECT_EQ(out.size(), 1u);
}

TEST(MessageParser, EventsCarryTheTimeOfTheCallThatCompletesThem) {
    midi::MessageParser parser;
    std::vector<CoreEvent> out;
    auto sink = [&](const CoreEvent& e) { out.push_back(e); };
    parser.Feed(Bytes{0x90, 60}, 100, sink);
    parser.Feed(Bytes{100, 61}, 200, sink);
    // 61 has waited since the second call under the running status 0x90; 90 completes it, so its
    // event takes 300 and not the 200 at which it began.
    parser.Feed(Bytes{90}, 300, sink);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].time, 200);
    EXPECT_EQ(out[1].time, 300);
}

} // namespace
