// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/piano/keymap.h"

#include <string_view>

namespace tollwick::piano {

namespace {

// One zigzag over two rows of letter keys, each a semitone above the one before.
constexpr std::u32string_view Zigzag = U"qzsedrftgyhujikolpm\u00f9";
constexpr char32_t Ugrave = U'\u00f9';

char32_t asciiUpper(char32_t ch) {
    return (ch >= U'a' && ch <= U'z') ? ch - U'a' + U'A' : ch;
}

} // namespace

const std::map<char32_t, int>& CharToSemitone() {
    static const std::map<char32_t, int> table = [] {
        std::map<char32_t, int> t;
        for (std::size_t i = 0; i < Zigzag.size(); ++i) {
            t[Zigzag[i]] = static_cast<int>(i);
            t[asciiUpper(Zigzag[i])] = static_cast<int>(i);
        }
        return t;
    }();
    return table;
}

const std::map<QString, char32_t>& KeyNameToChar() {
    static const std::map<QString, char32_t> table = [] {
        std::map<QString, char32_t> t;
        for (char32_t ch : Zigzag) {
            if (ch != Ugrave) {
                t[QString(QChar(static_cast<char16_t>(asciiUpper(ch))))] = ch;
            }
        }
        // Qt names the ù key after its upper-case letter; without this entry its note could not
        // be ended from the keyboard.
        t[QStringLiteral("\u00d9")] = Ugrave;
        return t;
    }();
    return table;
}

std::optional<int> SemitoneOfChar(char32_t ch) {
    const auto& table = CharToSemitone();
    if (auto it = table.find(ch); it != table.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::optional<int> SemitoneOfKeyName(const QString& keyName) {
    const auto& table = KeyNameToChar();
    if (auto it = table.find(keyName); it != table.end()) {
        return SemitoneOfChar(it->second);
    }
    return std::nullopt;
}

} // namespace tollwick::piano
