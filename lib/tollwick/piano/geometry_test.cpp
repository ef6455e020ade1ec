// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/piano/geometry.h"

#include <gtest/gtest.h>
#include <limits>

namespace tollwick::piano {
namespace {

// Checks NoteAtPos in two ways: against a table of points with their expected notes, and by
// computing where each black key should lie. The table concentrates on edges, on sizes that leave
// spare width, and on input that must find no key. The second test derives positions and notes by
// its own arithmetic instead of calling the geometry helpers, so an error in their tables would
// show up as a mismatch.
struct HitCase {
    const char* what;
    float x, y, w, h;
    int octaves, base;
    // Empty when the point must hit no key.
    std::optional<std::uint8_t> note;
};

// 3 octaves on 420 × 100 units: white keys 20 wide, black keys 12 wide and 60 high, the first
// black key spanning x 14..26.
const HitCase Hits[] = {
    {"first white key, below the black keys", 5, 90, 420, 100, 3, 4, 48},
    {"black key's left edge", 14, 10, 420, 100, 3, 4, 49},
    {"black key's right edge", 26, 10, 420, 100, 3, 4, 49},
    {"black key's bottom edge", 20, 60, 420, 100, 3, 4, 49},
    {"just left of the black key", 13.99f, 10, 420, 100, 3, 4, 48},
    {"just right of the black key", 26.01f, 10, 420, 100, 3, 4, 50},
    {"black key's x below its height", 14, 60.01f, 420, 100, 3, 4, 48},
    {"F sharp of the second octave", 7 * 20 + 4 * 20, 30, 420, 100, 3, 4, 66},
    {"B of the first octave, right of A sharp", 132, 10, 420, 100, 3, 4, 59},
    {"last white key", 419.9f, 90, 420, 100, 3, 4, 83},
    {"rightmost key at base octave 8", 419, 90, 420, 100, 3, 8, 131},
    {"base octave 0", 5, 90, 420, 100, 3, 0, 0},
    {"right of the keyboard", 420, 90, 420, 100, 3, 4, std::nullopt},
    {"left of the keyboard", -0.5f, 90, 420, 100, 3, 4, std::nullopt},
    {"zero width", 0, 10, 0, 100, 3, 4, std::nullopt},
    {"zero height", 5, 0, 420, 0, 3, 4, std::nullopt},
    {"no octaves", 5, 90, 420, 100, 0, 4, std::nullopt},
    {"NaN position", std::numeric_limits<float>::quiet_NaN(), 10, 420, 100, 3, 4, std::nullopt},
    {"huge position", 1e30f, 10, 420, 100, 3, 4, std::nullopt},
    // 430 units: the keys are drawn 20 wide from x 5 to 425.
    {"left of centred keys", 4.9f, 90, 430, 100, 3, 4, std::nullopt},
    {"first centred key", 5, 90, 430, 100, 3, 4, 48},
    {"last centred key", 424.9f, 90, 430, 100, 3, 4, 83},
    {"right of centred keys", 425, 90, 430, 100, 3, 4, std::nullopt},
};

TEST(NoteAtPos, FindsTheKeyUnderAPoint) {
    for (const auto& c : Hits) {
        // Compares optionals, so a key found where none is expected fails too; the case's text
        // names the failing row.
        EXPECT_EQ(NoteAtPos(c.x, c.y, c.w, c.h, c.octaves, c.base), c.note) << c.what;
    }
}

TEST(NoteAtPos, EveryBlackKeyLiesOverTheGapBetweenItsWhiteNeighbours) {
    // C#, D#, F#, G#, A# and the number of white keys left of each within an octave.
    const int blacks[][2] = {{1, 1}, {3, 2}, {6, 4}, {8, 5}, {10, 6}};
    // Covers the three octaves that the calls below ask for.
    for (int octave = 0; octave < 3; ++octave) {
        for (const auto& [semitone, whitesLeft] : blacks) {
            // The border between two white keys 20 units wide. For F# in the second octave it is
            // (7 + 4) × 20 = 220.
            const float gap = static_cast<float>(octave * 7 + whitesLeft) * 20;
            // 48 is 12 × 4, the leftmost note at base octave 4, so that same F# is 48 + 12 + 6 =
            // 66.
            const int note = 48 + 12 * octave + semitone;
            // At y 10 the point is within the black keys' height of 60, and the gap is the middle
            // of the black key.
            EXPECT_EQ(NoteAtPos(gap, 10, 420, 100, 3, 4), note) << "black " << note;
            // At y 90 only white keys remain. One unit to either side of the gap lies a white
            // neighbour, a semitone below or above the black key.
            EXPECT_EQ(NoteAtPos(gap - 1, 90, 420, 100, 3, 4), note - 1) << "left of " << note;
            EXPECT_EQ(NoteAtPos(gap + 1, 90, 420, 100, 3, 4), note + 1) << "right of " << note;
        }
    }
}

} // namespace
} // namespace tollwick::piano
