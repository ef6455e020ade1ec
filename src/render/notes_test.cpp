// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/notes.h"

#include <gtest/gtest.h>

namespace render {
namespace {

// Sample counts are divided by SampleRate to test either side of the half-sample boundary: 0.4 of
// a sample goes down to 0, 0.6 up to 1, and 44101.49 down to 44101.
TEST(SampleAt, RoundsToTheNearestSample) {
    const struct {
        double seconds;
        std::int64_t sample;
    } cases[] = {
        {0, 0},
        {2.5, 110250},
        {0.4 / SampleRate, 0},
        {0.6 / SampleRate, 1},
        {1.0 + 1.49 / SampleRate, 44101},
        {1e300, SampleAt(1e299)}, // saturates instead of overflowing
    };
    for (const auto& c : cases)
        EXPECT_EQ(SampleAt(c.seconds), c.sample) << c.seconds;
    // The table only shows that two huge times give the same result; this shows that it is a large
    // positive one and not 0 or a wrapped value.
    EXPECT_GT(SampleAt(1e300), std::int64_t(1) << 50);
}

// Expected events stand in the order they are emitted, as vectors compare element by element:
// releases before starts at one sample, each group in the order its chord was written. 2.5 s is
// sample 110250 at 44100 Hz.
TEST(ParseNoteList, ChordsBecomeReleasesThenStarts) {
    constexpr std::uint8_t v = NoteListVelocity;
    const struct {
        const char* text;
        std::vector<NoteEvent> events;
    } cases[] = {
        {"0:48,52,55; 2.5:-; 3:50,53,57; 6:-",
         {{0, 48, v},
          {0, 52, v},
          {0, 55, v},
          {110250, 48, 0},
          {110250, 52, 0},
          {110250, 55, 0},
          {132300, 50, v},
          {132300, 53, v},
          {132300, 57, v},
          {264600, 50, 0},
          {264600, 53, 0},
          {264600, 57, 0}}},
        // 60 keeps sounding: only 64 is released and only 67 starts.
        {"0:60,64; 1:67,60", {{0, 60, v}, {0, 64, v}, {44100, 64, 0}, {44100, 67, v}}},
        // Spaces, a repeated note, an equal time and a trailing separator are fine.
        {"  0 : 60 , 60 ;0:60,62;", {{0, 60, v}, {0, 62, v}}},
        {"0.5:0,127", {{22050, 0, v}, {22050, 127, v}}},
        {"1:69;1:-", {{44100, 69, v}, {44100, 69, 0}}},
    };
    for (const auto& c : cases) {
        const auto events = ParseNoteList(c.text);
        // Stops here on an error, since the next line dereferences the result.
        ASSERT_TRUE(events) << c.text << ": " << events.error();
        EXPECT_EQ(*events, c.events) << c.text;
    }
}

// Positions count from 1: in "0:48; 1:128" the 128 begins at index 8, so the message says 9. Some
// rows give only the start of a message, which the substring search below allows.
TEST(ParseNoteList, MistakesSayWhere) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"0:48,x", "at character 6: expected a note number from 0 to 127 or \"-\", found \"x\""},
        {"0:48; 1:128", "at character 9: note number out of range 0 to 127, found \"128\""},
        {"0:48; 1:99999999999", "at character 9: note number out of range"},
        {"0:48;  abc:50", "at character 8: expected a time in seconds, found \"abc:50\""},
        {"0:48; -1:50", "at character 7: a time must be a finite number"},
        {"0:48; inf:50", "at character 7: a time must be a finite number"},
        {"3:48; 2:-", "at character 7: a time must not be earlier"},
        {"0 48", "at character 3: expected \":\" after the time, found \"48\""},
        {"0:48 52", "at character 6: expected \",\" or \";\", found \"52\""},
        {"0:48,", "at character 6: expected a note number from 0 to 127 or \"-\", found the end"},
        {"0:", "at character 3: expected a note number"},
        {"0:48.5", "at character 5: expected \",\" or \";\""},
        {"", "the note list is empty"},
        {" ; ;", "the note list is empty"},
        {"0:-; 1:-", "the note list starts no note"},
    };
    for (const auto& c : cases) {
        const auto events = ParseNoteList(c.text);
        ASSERT_FALSE(events) << c.text;
        EXPECT_TRUE(events.error().starts_with("--notes: ")) << events.error();
        EXPECT_NE(events.error().find(c.message), std::string::npos)
            << c.text << " gave: " << events.error();
        // The message must stay a single line, as the header promises.
        EXPECT_EQ(events.error().find('\n'), std::string::npos);
    }
}

} // namespace
} // namespace render
