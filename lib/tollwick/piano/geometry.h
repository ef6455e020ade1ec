// SPDX-License-Identifier: GPL-3.0-or-later
// Where the keys of a piano keyboard lie: pure functions shared by hit-testing and drawing.
#pragma once

#include <cstdint>
#include <optional>

namespace tollwick::piano {

inline constexpr int SemitonesPerOctave = 12;
inline constexpr int WhitesPerOctave = 7;
// Black keys are this fraction of a white key's width and of the keyboard's height.
inline constexpr double BlackKeyRatio = 0.6;

// True when the semitone (taken modulo 12) is a black key. Any thread.
bool IsBlack(int semitone);

// Number of white keys left of the semitone's key within its octave, 0..6. Any thread.
int WhitesBefore(int semitone);

// The note of a key, semitone + 12 × octave, computed in 8 bits. Any thread.
std::uint8_t NoteNumber(int semitone, int octave);

// Note of the key under (x, y) on a keyboard w × h units large showing numOctaves octaves from
// baseOctave, or nullopt where no key lies: whole-unit white keys, centred, as they are drawn.
// Black keys are tried first and include their edges. Any thread.
std::optional<std::uint8_t> NoteAtPos(float x, float y, float w, float h, int numOctaves,
                                      int baseOctave);

} // namespace tollwick::piano
