// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/piano/keymap.h"

#include <Qt>
#include <array>
#include <span>

namespace tollwick::piano {

namespace {

// The keys' evdev codes, by their US names.
enum Position : KeyPosition {
    Q = 16,
    W,
    E,
    R,
    T,
    Y,
    U,
    I,
    O,
    P,
    LeftBracket,
    RightBracket,
    A = 30,
    S,
    D,
    F,
    G,
    H,
    J,
    K,
    L,
    Semicolon,
    Apostrophe,
    Z = 44,
    X,
    C,
    V,
    B,
    N,
    M,
    Comma,
    Period,
    Slash,
};

constexpr std::array<KeyPosition, 20> ZigzagKeys = {A, W, S, E, D, R, F, T, G,         Y,
                                                    H, U, J, I, K, O, L, P, Semicolon, Apostrophe};
constexpr std::array<KeyPosition, 18> MusicalTypingKeys = {
    A, W, S, E, D, F, T, G, Y, H, U, J, K, O, L, P, Semicolon, Apostrophe};

// X11 and Wayland number their keys from 8 up; Windows reports the set-1 scan code, which for
// these keys is the evdev code itself.
#if defined(Q_OS_WIN)
constexpr std::uint32_t ScanCodeOffset = 0;
#else
constexpr std::uint32_t ScanCodeOffset = 8;
#endif

} // namespace

std::optional<int> SemitoneOfKey(KeyPosition key, KeyLayout layout) {
    const std::span<const KeyPosition> keys = layout == KeyLayout::MusicalTyping
                                                  ? std::span<const KeyPosition>(MusicalTypingKeys)
                                                  : std::span<const KeyPosition>(ZigzagKeys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

std::optional<KeyPosition> PositionOfScanCode(std::uint32_t scanCode) {
#if defined(Q_OS_MACOS)
    // macOS's key codes follow no PC numbering; its events fall back on the key code.
    (void)scanCode;
    return std::nullopt;
#else
    if (scanCode <= ScanCodeOffset || scanCode > 255) {
        return std::nullopt;
    }
    return static_cast<KeyPosition>(scanCode - ScanCodeOffset);
#endif
}

std::optional<KeyPosition> PositionOfQtKey(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        // Each letter's key on a US layout.
        static constexpr std::array<KeyPosition, 26> letters = {
            A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z};
        return letters[static_cast<std::size_t>(qtKey - Qt::Key_A)];
    }
    switch (qtKey) {
    case Qt::Key_Semicolon:
        return Semicolon;
    case Qt::Key_Apostrophe:
        return Apostrophe;
    case Qt::Key_BracketLeft:
        return LeftBracket;
    case Qt::Key_BracketRight:
        return RightBracket;
    case Qt::Key_Comma:
        return Comma;
    case Qt::Key_Period:
        return Period;
    case Qt::Key_Slash:
        return Slash;
    default:
        return std::nullopt;
    }
}

} // namespace tollwick::piano
