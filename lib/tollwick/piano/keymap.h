// SPDX-License-Identifier: GPL-3.0-or-later
// The two rows of letter keys that play the keyboard, and the names Qt gives those keys.
#pragma once

#include <QString>
#include <map>
#include <optional>

namespace tollwick::piano {

// Typed character (Unicode code point) to its semitone offset 0..19 above the base octave's C:
// q z s e d r f t g y h u j i k o l p m ù in both cases, "ù" lower case only. Any thread.
const std::map<char32_t, int>& CharToSemitone();

// Qt's name of a key (QKeySequence text, "Q" for the Q key, "Ù" for the ù key) to the lower-case
// character that the key types. Any thread.
const std::map<QString, char32_t>& KeyNameToChar();

// Semitone offset that a typed character plays, or nullopt when it plays nothing. Any thread.
std::optional<int> SemitoneOfChar(char32_t ch);

// Semitone offset that the named key plays, or nullopt when it plays nothing. Any thread.
std::optional<int> SemitoneOfKeyName(const QString& keyName);

} // namespace tollwick::piano
