// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/piano/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tollwick::piano {

namespace {

// Finds the note of the key under a point by laying out the keyboard in whole-unit white keys.
// NoteAtPos rejects unusable input, derives the white key's width and moves x into the keys' own
// coordinates. It then tries the black keys, which overlap the white ones, and divides x by the
// white width only when none is hit. The tables are indexed by semitone from C, or by white key,
// and both paths turn their result into a number through NoteNumber.
constexpr std::array<bool, SemitonesPerOctave> Black = {false, true,  false, true,  false, false,
                                                        true,  false, true,  false, true,  false};
constexpr std::array<int, SemitonesPerOctave> WhitesBeforeTable = {0, 1, 1, 2, 2, 3,
                                                                   4, 4, 5, 5, 6, 6};
constexpr std::array<int, WhitesPerOctave> WhiteSemitones = {0, 2, 4, 5, 7, 9, 11};

// C++'s remainder keeps the dividend's sign, so -1 gives -1 and becomes 11, a valid table index.
int semitoneInOctave(int semitone) {
    const int s = semitone % SemitonesPerOctave;
    return s < 0 ? s + SemitonesPerOctave : s;
}

std::optional<std::uint8_t> blackKeyAt(float x, float y, float whiteW, float h, int numOctaves,
                                       int baseOctave) {
    const float blackW = static_cast<float>(BlackKeyRatio) * whiteW;
    if (y > static_cast<float>(BlackKeyRatio) * h) {
        return std::nullopt;
    }
    for (int octave = 0; octave < numOctaves; ++octave) {
        for (int s = 0; s < SemitonesPerOctave; ++s) {
            if (!Black[s]) {
                continue;
            }
            const int whitesLeft = octave * WhitesPerOctave + WhitesBeforeTable[s];
            // Starting 0.3 of a white key before the gap centres a key 0.6 wide on it. For
            // semitone 6 in the first octave at whiteW 20, that is (4 - 0.3) × 20 = 74, ending at
            // 86.
            const float left = (static_cast<float>(whitesLeft) - 0.3f) * whiteW;
            if (left <= x && x <= left + blackW) {
                return NoteNumber(s, octave + baseOctave);
            }
        }
    }
    return std::nullopt;
}

} // namespace

bool IsBlack(int semitone) {
    return Black[semitoneInOctave(semitone)];
}

int WhitesBefore(int semitone) {
    return WhitesBeforeTable[semitoneInOctave(semitone)];
}

std::uint8_t NoteNumber(int semitone, int octave) {
    return static_cast<std::uint8_t>(semitone + SemitonesPerOctave * octave);
}

std::optional<std::uint8_t> NoteAtPos(float x, float y, float w, float h, int numOctaves,
                                      int baseOctave) {
    const int totalWhites = WhitesPerOctave * numOctaves;
    // The negated comparisons also reject a NaN size. A NaN x would pass both range tests below
    // and reach the conversion to int.
    if (!(w > 0) || !(h > 0) || totalWhites <= 0 || !std::isfinite(x) || !std::isfinite(y)) {
        return std::nullopt;
    }
    // The drawing's own layout: whole white keys, what they leave over split on both sides.
    const float whiteW = std::max(std::floor(w / static_cast<float>(totalWhites)), 1.0f);
    // A width of 430 with 21 keys of 20 leaves 10, so x moves by 5. When keys at the one-unit
    // minimum overflow the width, the shift stays 0 and they start at the left edge.
    x -= std::max(std::floor((w - whiteW * static_cast<float>(totalWhites)) / 2), 0.0f);
    if (auto black = blackKeyAt(x, y, whiteW, h, numOctaves, baseOctave)) {
        return black;
    }
    // Floor, not truncation: a point just left of the keyboard is no key, not the first key.
    const float k = std::floor(x / whiteW);
    // Checked while still a float, since a huge k would not fit the int below.
    if (k < 0 || k >= static_cast<float>(totalWhites)) {
        return std::nullopt;
    }
    const int white = static_cast<int>(k);
    // For white key 20 from base octave 4, 20 % 7 = 6 gives semitone 11 and 20 / 7 + 4 gives
    // octave 6: note 83.
    return NoteNumber(WhiteSemitones[white % WhitesPerOctave],
                      white / WhitesPerOctave + baseOctave);
}

} // namespace tollwick::piano
