#include "render/midi.h"

#include "render/test_files.h"

#include <gtest/gtest.h>

namespace render {
namespace {

using test::MidiFile;
using test::MidiTrack;

// 96 ticks per quarter. The tempo track starts at 120 bpm (0.5 s a quarter) and goes to 240 bpm
// (0.25 s a quarter) at tick 192, which is 1 s.
MidiTrack tempoTrack() {
    return MidiTrack().Tempo(0, 500000).Tempo(192, 250000);
}

TEST(ParseMidi, PlacesNotesThroughTheTempoMap) {
    const MidiTrack notes = MidiTrack()
                                .Event(96, {0x90, 60, 100}) // tick 96: 0.5 s
                                .Event(0, {0x99, 38, 30})   // drum channel, same tick
                                .Event(96, {0x80, 60, 64})  // tick 192: 1 s
                                .Event(36, {0x99, 38, 0})   // velocity 0: off, at 1.09375 s
                                .Event(0, {0xB0, 7, 100})   // a controller: ignored
                                .Event(1, {0x91, 64, 127})  // tick 229: 1 + 37/384 s
                                .Event(0, {67, 90});        // running status: another note-on
    const auto events = ParseMidi(MidiFile(96, {tempoTrack(), notes}), "chords.mid");
    ASSERT_TRUE(events) << events.error();
    const std::int64_t late = SampleAt(1.0 + 37.0 / 384.0);
    const std::vector<NoteEvent> expected = {
        {22050, 60, 100}, {22050, 38, 30}, {44100, 60, 0},
        {48234, 38, 0},   {late, 64, 127}, {late, 67, 90},
    };
    EXPECT_EQ(*events, expected);
}

// A note at tick 0 and its end at tick 96 (0.5 s at the default 120 bpm), with `between` in the
// middle at tick 48.
std::vector<std::uint8_t> noteAround(std::initializer_list<std::uint8_t> between) {
    return MidiFile(
        96, {MidiTrack().Event(0, {0x90, 60, 100}).Event(48, between).Event(48, {0x80, 60, 0})});
}

TEST(ParseMidi, SkipsWhatItDoesNotNeedAndKeepsTheTicks) {
    const std::vector<NoteEvent> note = {{0, 60, 100}, {22050, 60, 0}};
    std::vector<std::uint8_t> noEnd =
        MidiFile(96, {MidiTrack().Event(0, {0x90, 60, 100}).Event(96, {0x80, 60, 0})});
    noEnd.resize(noEnd.size() - 4); // drop the end of the track
    noEnd[21] -= 4;                 // and shorten the chunk to match
    std::vector<std::uint8_t> trailing = noteAround({0xFF, 0x01, 0x01, 'x'});
    trailing.insert(trailing.end(), {0, 0, 0});
    std::vector<std::uint8_t> alien = noteAround({0xC0, 5});
    alien.insert(alien.begin() + 14, {'X', 'x', 'x', 'x', 0, 0, 0, 2, 1, 2});
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"system exclusive", noteAround({0xF0, 0x03, 0x7E, 0x01, 0xF7})},
        {"escaped bytes", noteAround({0xF7, 0x02, 0xF8, 0xFA})},
        {"text", noteAround({0xFF, 0x03, 0x04, 'l', 'e', 'a', 'd'})},
        {"program change", noteAround({0xC2, 0x05})},
        {"no end of track", noEnd},
        {"bytes after the last chunk", trailing},
        {"an unknown chunk", alien},
    };
    for (const auto& c : cases) {
        const auto events = ParseMidi(c.bytes, "x.mid");
        ASSERT_TRUE(events) << c.what << ": " << events.error();
        EXPECT_EQ(*events, note) << c.what;
    }
}

TEST(ParseMidi, RefusesFilesItCannotUse) {
    const MidiTrack onlyOff = MidiTrack().Event(0, {0x90, 60, 0}).Event(10, {0x80, 62, 0});
    std::vector<std::uint8_t> cut = noteAround({0xC0, 5});
    cut.resize(cut.size() - 6);
    std::vector<std::uint8_t> smpte = noteAround({0xC0, 5});
    smpte[12] = 0xE7; // -25 frames a second
    smpte[13] = 40;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"no bytes", {}, "not a standard MIDI file"},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a standard MIDI file"},
        {"cut short", cut, "not a standard MIDI file, or a damaged one"},
        {"event past the track", noteAround({0xFF, 0x01, 0x7F, 'x'}), "damaged"},
        {"status where data belongs", noteAround({0x90, 61, 0x90}), "damaged"},
        {"data without a status", MidiFile(96, {MidiTrack().Event(0, {60, 100})}), "damaged"},
        {"real-time message", noteAround({0xF8}), "damaged"},
        {"no tracks", MidiFile(96, {}), "damaged"},
        {"SMPTE times", smpte, "SMPTE"},
        {"tempo only", MidiFile(96, {tempoTrack()}), "holds no notes"},
        {"offs only", MidiFile(96, {onlyOff}), "holds no notes"},
    };
    for (const auto& c : cases) {
        const auto events = ParseMidi(c.bytes, "x.mid");
        ASSERT_FALSE(events) << c.what;
        EXPECT_NE(events.error().find(c.message), std::string::npos) << events.error();
        EXPECT_NE(events.error().find("\"x.mid\""), std::string::npos) << events.error();
    }
}

TEST(ReadMidi, ReadsTheFileAndNamesAMissingOne) {
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("a.mid"), MidiFile(480, {MidiTrack().Event(480, {0x90, 69, 100})}));
    const auto events = ReadMidi(dir.Path("a.mid"));
    ASSERT_TRUE(events) << events.error();
    EXPECT_EQ(*events, (std::vector<NoteEvent>{{22050, 69, 100}})); // default tempo, 120 bpm

    const auto missing = ReadMidi(dir.Path("none.mid"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

} // namespace
} // namespace render
