// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/midi.h"

#include "midi/event_text.h"
#include "render/notes.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace render {
namespace {

using engine::CoreEvent;
using Type = CoreEvent::Type;
using midi::test::Texts;
using test::MidiFile;
using test::MidiTrack;

CoreEvent on(std::uint8_t note, std::uint8_t velocity, std::int64_t sample) {
    return CoreEvent::NoteOn(note, velocity, sample);
}
CoreEvent off(std::uint8_t note, std::int64_t sample) {
    return CoreEvent::NoteOff(note, sample);
}
CoreEvent make(Type type, std::int64_t sample, int number = 0, double amount = 0) {
    return CoreEvent::Make(type, number, amount, sample);
}

// The events of a parse, or its error as the one line.
std::vector<std::string> parsed(const std::vector<std::uint8_t>& bytes) {
    const auto events = ParseMidi(bytes, "x.mid");
    return events ? Texts(*events) : std::vector<std::string>{events.error()};
}

// 96 ticks per quarter. The tempo track starts at 120 bpm (0.5 s a quarter) and goes to 240 bpm
// (0.25 s a quarter) at tick 192, which is 1 s.
MidiTrack tempoTrack() {
    return MidiTrack().Tempo(0, 500000).Tempo(192, 250000);
}

TEST(ParseMidi, PlacesMessagesThroughTheTempoMapAsLiveInputReadsThem) {
    const MidiTrack notes = MidiTrack()
                                .Event(96, {0x90, 60, 100}) // tick 96: 0.5 s
                                .Event(0, {0x99, 38, 30})   // drum channel, same tick
                                .Event(0, {0xB2, 64, 127})  // sustain pedal down
                                .Event(96, {0x80, 60, 64})  // tick 192: 1 s
                                .Event(36, {0x99, 38, 0})   // velocity 0: off, at 1.09375 s
                                .Event(0, {0xB0, 7, 100})   // volume: plays nothing here
                                .Event(0, {0xC0, 5})        // program change: nothing either
                                .Event(0, {0xE1, 0, 96})    // pitch bend up a semitone
                                .Event(1, {0x91, 64, 127})  // tick 229: 1 + 37/384 s
                                .Event(0, {67, 90})         // running status: another note-on
                                .Event(0, {0xB0, 64, 0})    // pedal up
                                .Event(0, {0xB3, 123, 0})   // all notes off
                                .Event(0, {0xB0, 120, 0});  // all sound off
    const std::int64_t late = SampleAt(1.0 + 37.0 / 384.0);
    const std::vector<CoreEvent> expected = {
        on(60, 100, 22050),
        on(38, 30, 22050),
        make(Type::Sustain, 22050, 1),
        off(60, 44100),
        off(38, 48234),
        make(Type::PitchBend, 48234, 0, 1.0),
        on(64, 127, late),
        on(67, 90, late),
        make(Type::Sustain, late, 0),
        make(Type::ReleaseAll, late),
        make(Type::SoundOff, late),
    };
    EXPECT_EQ(parsed(MidiFile(96, {tempoTrack(), notes})), Texts(expected));
}

// A note at tick 0 and its end at tick 96 (0.5 s at the default 120 bpm), with `between` in the
// middle at tick 48.
std::vector<std::uint8_t> noteAround(std::initializer_list<std::uint8_t> between) {
    return MidiFile(
        96, {MidiTrack().Event(0, {0x90, 60, 100}).Event(48, between).Event(48, {0x80, 60, 0})});
}

TEST(ParseMidi, SkipsWhatItDoesNotNeedAndKeepsTheTicks) {
    const std::vector<std::string> note = Texts({on(60, 100, 0), off(60, 22050)});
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
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.bytes), note) << c.what;
}

TEST(ParseMidi, RefusesFilesItCannotUse) {
    const MidiTrack onlyOff = MidiTrack().Event(0, {0x90, 60, 0}).Event(10, {0x80, 62, 0});
    const MidiTrack noNote =
        MidiTrack().Event(0, {0xB0, 64, 127}).Event(10, {0xE0, 0, 0}).Event(5, {0xB0, 123, 0});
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
        {"pedal, bend and all notes off only", MidiFile(96, {noNote}), "holds no notes"},
    };
    for (const auto& c : cases) {
        const auto events = ParseMidi(c.bytes, "x.mid");
        ASSERT_FALSE(events) << c.what;
        EXPECT_NE(events.error().find(c.message), std::string::npos) << events.error();
        EXPECT_NE(events.error().find("\"x.mid\""), std::string::npos) << events.error();
    }
}

// Damaged files of every kind: bytes changed, inserted or removed at random in a file
// that holds each sort of event the reader meets. Each one parses to events in time order or to
// one line of error; a read past the buffer shows under the sanitizers.
TEST(ParseMidi, DamagedFilesGiveOrderedEventsOrOneLineOfError) {
    const std::vector<std::uint8_t> good =
        MidiFile(96, {tempoTrack(), MidiTrack()
                                        .Event(0, {0x90, 60, 100})
                                        .Event(0, {0xF0, 0x03, 0x7E, 0x01, 0xF7})
                                        .Event(10, {0xB0, 64, 127})
                                        .Event(0, {0xFF, 0x03, 0x02, 'a', 'b'})
                                        .Event(20, {0xE0, 0, 96})
                                        .Event(0, {62, 70})
                                        .Event(30, {0xC0, 5})
                                        .Event(5, {0xB0, 123, 0})
                                        .Event(200, {0x80, 60, 0})});
    std::mt19937 rng(17);
    auto below = [&](std::size_t n) { return std::size_t(rng() % n); };
    int read = 0;
    for (int i = 0; i < 30000; ++i) {
        std::vector<std::uint8_t> bytes = good;
        for (std::size_t k = 1 + below(3); k > 0; --k) {
            const std::size_t at = below(bytes.size());
            switch (below(3)) {
            case 0:
                bytes[at] = std::uint8_t(rng());
                break;
            case 1:
                bytes.insert(bytes.begin() + std::ptrdiff_t(at), std::uint8_t(rng()));
                break;
            default:
                bytes.erase(bytes.begin() + std::ptrdiff_t(at));
            }
        }
        const auto events = ParseMidi(bytes, "x.mid");
        if (!events) {
            ASSERT_EQ(events.error().find('\n'), std::string::npos) << events.error();
            continue;
        }
        ++read;
        ASSERT_TRUE(
            std::is_sorted(events->begin(), events->end(),
                           [](const CoreEvent& a, const CoreEvent& b) { return a.time < b.time; }));
        for (const CoreEvent& e : *events)
            ASSERT_TRUE(e.time >= 0 && e.note < 128 && e.velocity < 128) << midi::test::Text(e);
    }
    EXPECT_GT(read, 1000); // the damage left many files readable, so their events were checked
}

TEST(ReadMidi, ReadsTheFileAndNamesAMissingOne) {
    test::ScratchDir dir;
    test::WriteBytes(dir.Path("a.mid"), MidiFile(480, {MidiTrack().Event(480, {0x90, 69, 100})}));
    const auto events = ReadMidi(dir.Path("a.mid"));
    ASSERT_TRUE(events) << events.error();
    EXPECT_EQ(Texts(*events), Texts({on(69, 100, 22050)})); // default tempo, 120 bpm

    const auto missing = ReadMidi(dir.Path("none.mid"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

} // namespace
} // namespace render
