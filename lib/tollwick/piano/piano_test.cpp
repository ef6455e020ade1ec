// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's state and handlers, driven directly on a keyboard that is never shown.
#include "tollwick/piano/piano.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tollwick::piano {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// Whether a note's key is drawn lit, on a 3-octave keyboard drawn 420 × 100 (white keys 20 wide).
bool isLit(const PianoKeyboard& kb, int note) {
    const int whiteIndex[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
    const int whitesBefore[12] = {0, 1, 0, 2, 0, 0, 4, 0, 5, 0, 6, 0};
    const int rel = note - 12 * kb.BaseOctave();
    const int octave = rel / 12;
    const int s = rel % 12;
    const QImage image = kb.DrawKeys(420, 100);
    const bool black = whiteIndex[s] < 0;
    const int x =
        black ? (7 * octave + whitesBefore[s]) * 20 : (7 * octave + whiteIndex[s]) * 20 + 10;
    const QColor c = image.pixelColor(x, black ? 10 : 90);
    return black ? c == QColor(60, 100, 160) : c == QColor(180, 220, 255);
}

class PianoTest : public ::testing::Test {
protected:
    std::unique_ptr<PianoKeyboard> Make(int octaves, int base) {
        std::unique_ptr<PianoKeyboard> k(NewPianoKeyboard(
            octaves, base, [this](std::uint8_t n) { Record("on", n); },
            [this](std::uint8_t n) { Record("off", n); }));
        k->resize(420, 100);
        return k;
    }

    void Record(const char* what, std::uint8_t note) {
        events.push_back(std::string(what) + " " + std::to_string(note));
        if (probeLock) {
            // Another thread must get the lock while the callback runs; the probe is kept so
            // that a held lock cannot block this callback's return.
            probes.push_back(std::async(std::launch::async, [this] { return kb->BaseOctave(); }));
            lockFreeInCallback.push_back(probes.back().wait_for(2s) == std::future_status::ready);
        }
    }

    Events Take() { return std::exchange(events, {}); }

    Events events;
    std::unique_ptr<PianoKeyboard> kb = Make(3, 4);
    bool probeLock = false;
    std::vector<bool> lockFreeInCallback;
    std::vector<std::future<int>> probes;
};

// Keys by the evdev code of where they sit, named as a US layout names them.
constexpr KeyPosition KeyQ = 16, KeyR = 19, KeyI = 23, KeyA = 30, KeyS = 31, KeyD = 32,
                      KeySemicolon = 39, KeyApostrophe = 40, KeyGrave = 41, KeyZ = 44,
                      KeySpace = 57;

// Each layout's keys in the order of the notes they play from the base octave's C.
TEST_F(PianoTest, EachLayoutPlaysItsKeysInOrderEachUntilItsKeyUp) {
    struct Case {
        KeyLayout layout;
        std::vector<KeyPosition> keys;
        std::vector<int> semitones;
    };
    // Zigzag on QWERTY: a w s e d r f t g y h u j i k o l p ; ', the last two both on the home
    // row.
    const std::vector<KeyPosition> zigzag = {KeyA, 17, KeyS, 18, KeyD, 19,           33,
                                             20,   34, 21,   35, 22,   36,           23,
                                             37,   24, 38,   25, 39,   KeyApostrophe};
    std::vector<int> chromatic;
    for (int i = 0; i < 20; ++i) {
        chromatic.push_back(i);
    }
    const Case cases[] = {
        {KeyLayout::Zigzag, zigzag, chromatic},
        // a w s e d f t g y h u j k o l p ; ': the home row white, the row above black.
        {KeyLayout::MusicalTyping,
         {KeyA, 17, KeyS, 18, KeyD, 33, 20, 34, 21, 35, 22, 36, 37, 24, 38, 25, KeySemicolon,
          KeyApostrophe},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    };
    for (const Case& c : cases) {
        kb->SetKeyLayout(c.layout);
        EXPECT_EQ(kb->Layout(), c.layout);
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            const std::string note = std::to_string(48 + c.semitones[i]);
            kb->KeyDown(c.keys[i]);
            kb->KeyDown(c.keys[i]); // held: once
            EXPECT_TRUE(isLit(*kb, 48 + c.semitones[i])) << c.keys[i];
            kb->KeyUp(c.keys[i]);
            EXPECT_FALSE(isLit(*kb, 48 + c.semitones[i])) << c.keys[i];
            EXPECT_EQ(Take(), (Events{"on " + note, "off " + note})) << c.keys[i];
        }
    }
}

TEST_F(PianoTest, KeysOutsideTheLayoutPlayNothing) {
    const struct {
        KeyLayout layout;
        std::vector<KeyPosition> keys;
    } cases[] = {
        {KeyLayout::Zigzag, {KeyQ, KeyZ, KeyGrave, KeySpace, 0, -1, 1000}},
        {KeyLayout::MusicalTyping, {KeyQ, KeyR, KeyI, KeyZ}},
    };
    for (const auto& c : cases) {
        kb->SetKeyLayout(c.layout);
        for (KeyPosition k : c.keys) {
            kb->KeyDown(k);
            kb->KeyUp(k);
        }
        kb->KeyUp(KeyA); // not held
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(kb->DrawKeys(420, 100), Make(3, 4)->DrawKeys(420, 100));
    }
}

TEST_F(PianoTest, HeldKeyEndsTheNoteItStartedAfterAnOctaveShiftOrALayoutChange) {
    kb->KeyDown(KeyA);
    kb->OctaveUp();
    kb->KeyDown(KeyS);
    kb->KeyUp(KeyA);
    kb->KeyDown(KeyA);
    kb->KeyUp(KeyS);
    kb->KeyUp(KeyA);
    EXPECT_EQ(Take(), (Events{"on 48", "on 62", "off 48", "on 60", "off 62", "off 60"}));
    kb->KeyDown(KeyD); // E in the zigzag
    kb->SetKeyLayout(KeyLayout::MusicalTyping);
    kb->KeyUp(KeyD);
    kb->KeyDown(KeyD); // E in musical typing too, F at 33
    kb->KeyUp(KeyD);
    EXPECT_EQ(Take(), (Events{"on 64", "off 64", "on 64", "off 64"}));
}

TEST_F(PianoTest, ReleasingHeldKeysEndsKeyNotesButNotTheMouseNote) {
    kb->KeyDown(KeyA);
    kb->KeyDown(KeyS);
    kb->MouseDown({90, 90}); // G, 55
    Take();
    kb->ReleaseHeldKeys();
    EXPECT_EQ(Take(), (Events{"off 48", "off 50"}));
    EXPECT_FALSE(isLit(*kb, 48));
    EXPECT_TRUE(isLit(*kb, 55));
    kb->KeyUp(KeyA);
    kb->KeyUp(KeyS);
    EXPECT_TRUE(events.empty());
    kb->KeyDown(KeyA);
    EXPECT_EQ(Take(), Events{"on 48"});
}

TEST_F(PianoTest, OctaveShiftStaysWithin0To8) {
    struct Case {
        int start;
        void (PianoKeyboard::*shift)();
        int expected;
    };
    const Case cases[] = {
        {4, &PianoKeyboard::OctaveUp, 5},
        {4, &PianoKeyboard::OctaveDown, 3},
        {8, &PianoKeyboard::OctaveUp, 8},
        {0, &PianoKeyboard::OctaveDown, 0},
    };
    for (const auto& c : cases) {
        auto k = Make(3, c.start);
        std::vector<int> told;
        k->SetOnOctaveChanged([&told](int octave) { told.push_back(octave); });
        (k.get()->*c.shift)();
        EXPECT_EQ(k->BaseOctave(), c.expected) << "from " << c.start;
        // Only a shift that moved is told.
        EXPECT_EQ(told, c.expected == c.start ? std::vector<int>{} : std::vector<int>{c.expected});
    }
}

TEST_F(PianoTest, ConstructionClampsOctaves) {
    struct Case {
        int octaves, base;
        int expectedOctaves, expectedBase;
    };
    const Case cases[] = {
        {3, 4, 3, 4}, {3, 12, 3, 8}, {3, -2, 3, 0}, {-1, 4, 0, 4}, {50, 4, 10, 4}};
    for (const auto& c : cases) {
        auto k = Make(c.octaves, c.base);
        EXPECT_EQ(k->NumOctaves(), c.expectedOctaves) << c.octaves << " octaves";
        EXPECT_EQ(k->BaseOctave(), c.expectedBase) << "base " << c.base;
        EXPECT_EQ(k->minimumSizeHint(), QSize(126 * c.expectedOctaves, 100));
        EXPECT_EQ(k->sizeHint(), k->minimumSizeHint());
    }
}

// A wider keyboard shows more octaves, one more for each OctaveGrowWidth units, never fewer than
// it was made with.
TEST_F(PianoTest, AWiderKeyboardShowsMoreOctaves) {
    struct Case {
        int width;
        int octaves;
    };
    for (const Case c :
         {Case{420, 3}, Case{919, 3}, Case{920, 4}, Case{1400, 6}, Case{9000, 10}, Case{420, 3}}) {
        kb->resize(c.width, 100);
        EXPECT_EQ(kb->NumOctaves(), c.octaves) << c.width;
    }
    kb->resize(1400, 100);
    // The sixth octave's last key, at the right edge, is B of octave 9.
    EXPECT_EQ(kb->NoteAtPos(1390, 90), std::optional<std::uint8_t>(12 * 4 + 6 * 12 - 1));
    EXPECT_EQ(kb->minimumSizeHint(), QSize(126 * 3, 100));
}

TEST_F(PianoTest, DragPlaysEachKeyInTurn) {
    kb->MouseMoved({5, 90}); // no press: nothing
    kb->MouseDown({5, 90});
    kb->MouseMoved({15, 90}); // same key
    kb->MouseMoved({16, 10}); // C sharp
    kb->MouseMoved({30, 90});
    kb->MouseMoved({430, 90}); // no key: the note keeps sounding
    EXPECT_TRUE(isLit(*kb, 50));
    kb->MouseUp();
    kb->MouseUp();
    kb->MouseMoved({5, 90});
    EXPECT_EQ(Take(), (Events{"on 48", "off 48", "on 49", "off 49", "on 50", "off 50"}));
    EXPECT_FALSE(isLit(*kb, 50));
}

TEST_F(PianoTest, LeavingEndsTheMouseNoteAtOnce) {
    kb->MouseDown({5, 90});
    kb->MouseOut();
    EXPECT_EQ(Take(), (Events{"on 48", "off 48"}));
    EXPECT_FALSE(isLit(*kb, 48));
    kb->MouseMoved({30, 90});
    kb->MouseUp();
    EXPECT_TRUE(events.empty());
}

TEST_F(PianoTest, SecondPressEndsTheSoundingMouseNoteFirst) {
    kb->MouseDown({5, 90});
    kb->MouseDown({30, 90});
    EXPECT_FALSE(isLit(*kb, 48));
    EXPECT_TRUE(isLit(*kb, 50));
    kb->MouseDown({30, 90});
    kb->MouseDown({500, 90}); // off the keys: changes nothing
    kb->MouseUp();
    EXPECT_EQ(Take(), (Events{"on 48", "off 48", "on 50", "off 50", "on 50", "off 50"}));
}

TEST_F(PianoTest, PressesOffTheKeysOrOnAnEmptyWidgetPlayNothing) {
    const QSize sizes[] = {{0, 100}, {420, 0}, {0, 0}};
    for (const QSize& size : sizes) {
        kb->resize(size);
        kb->MouseDown({0, 0});
        kb->MouseDown({5, 90});
    }
    kb->resize(420, 100);
    kb->MouseDown({-1, 90});
    kb->MouseDown({420, 90});
    EXPECT_TRUE(events.empty());
}

TEST_F(PianoTest, MarkedNotesAreLitWhateverStartedThem) {
    kb->MarkNote(50);
    kb->MarkNote(50);
    EXPECT_TRUE(isLit(*kb, 50));
    kb->UnmarkNote(50);
    EXPECT_FALSE(isLit(*kb, 50));
    kb->UnmarkNote(50);
    kb->MarkNote(49);
    EXPECT_TRUE(isLit(*kb, 49));
    // Unmarking the mouse's own note unlights it but leaves it sounding until release.
    kb->MouseDown({5, 90});
    kb->UnmarkNote(48);
    EXPECT_FALSE(isLit(*kb, 48));
    kb->MouseUp();
    EXPECT_EQ(Take(), (Events{"on 48", "off 48"}));
    EXPECT_TRUE(isLit(*kb, 49));
}

TEST_F(PianoTest, CallbacksRunWithoutTheLockHeld) {
    probeLock = true;
    kb->KeyDown(KeyA);
    kb->KeyUp(KeyA);
    kb->KeyDown(KeyS);
    kb->ReleaseHeldKeys();
    kb->MouseDown({5, 90});
    kb->MouseDown({30, 90});
    kb->MouseMoved({50, 90});
    kb->MouseUp();
    EXPECT_EQ(events.size(), 10u);
    EXPECT_EQ(lockFreeInCallback, std::vector<bool>(10, true));
}

TEST(PianoKeyboard, AbsentCallbacksAreSkipped) {
    std::unique_ptr<PianoKeyboard> kb(NewPianoKeyboard(3, 4, nullptr, nullptr));
    kb->resize(420, 100);
    kb->KeyDown(KeyA);
    kb->MouseDown({30, 90});
    kb->MouseDown({90, 90});
    kb->MouseMoved({70, 90});
    EXPECT_TRUE(isLit(*kb, 48));
    EXPECT_TRUE(isLit(*kb, 53));
    EXPECT_FALSE(isLit(*kb, 55));
    kb->KeyUp(KeyA);
    kb->MouseOut();
    EXPECT_FALSE(isLit(*kb, 48));
    EXPECT_FALSE(isLit(*kb, 53));
}

} // namespace
} // namespace tollwick::piano
