// SPDX-License-Identifier: GPL-3.0-or-later
// The two rows of letter keys that play the keyboard, found by where they sit rather than by the
// characters a layout gives them, so that the same fingers play the same notes on every layout.
#pragma once

#include <cstdint>
#include <optional>

namespace tollwick::piano {

// Where a key sits on a PC keyboard, whatever it types: the Linux input (evdev) code of that key,
// 30 for the key right of Caps Lock.
using KeyPosition = int;

// How the letter keys lay out the notes, counted from the base octave's C.
enum class KeyLayout {
    // The home row and the row above it alternate semitone by semitone, twenty notes: a w s e d r
    // f t g y h u j i k o l p ; ' on QWERTY, q z s e d r f t g y h u j i k o l p m ù on AZERTY.
    Zigzag,
    // As most audio workstations do it: the home row plays the white keys, the row above the black
    // keys between them (a w s e d f t g y h u j k o l p ; ' on QWERTY), eighteen notes.
    MusicalTyping,
};

// The semitone above the base octave's C that the key at `key` plays, or nothing. Any thread.
std::optional<int> SemitoneOfKey(KeyPosition key, KeyLayout layout);

// Where a key sits, from the scan code the system reports (X11 and Wayland: evdev + 8; Windows:
// set 1); nothing for 0 or on a system whose codes are not these. Any thread.
std::optional<KeyPosition> PositionOfScanCode(std::uint32_t scanCode);

// Where the key that makes Qt key code `qtKey` sits on a US layout: for key events that carry no
// scan code. Any thread.
std::optional<KeyPosition> PositionOfQtKey(int qtKey);

} // namespace tollwick::piano
