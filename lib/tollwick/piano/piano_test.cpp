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
    const QImage image = kb.drawKeys(420, 100);
    const bool black = whiteIndex[s] < 0;
    const int x =
        black ? (7 * octave + whitesBefore[s]) * 20 : (7 * octave + whiteIndex[s]) * 20 + 10;
    const QColor c = image.pixelColor(x, black ? 10 : 90);
    return black ? c == QColor(60, 100, 160) : c == QColor(180, 220, 255);
}

class PianoTest : public ::testing::Test {
protected:
    std::unique_ptr<PianoKeyboard> make(int octaves, int base) {
        std::unique_ptr<PianoKeyboard> k(NewPianoKeyboard(
            octaves, base, [this](std::uint8_t n) { record("on", n); },
            [this](std::uint8_t n) { record("off", n); }));
        k->resize(420, 100);
        return k;
    }

    void record(const char* what, std::uint8_t note) {
        events.push_back(std::string(what) + " " + std::to_string(note));
        if (probeLock) {
            // Another thread must get the lock while the callback runs; the probe is kept so
            // that a held lock cannot block this callback's return.
            probes.push_back(std::async(std::launch::async, [this] { return kb->BaseOctave(); }));
            lockFreeInCallback.push_back(probes.back().wait_for(2s) == std::future_status::ready);
        }
    }

    Events take() { return std::exchange(events, {}); }

    Events events;
    std::unique_ptr<PianoKeyboard> kb = make(3, 4);
    bool probeLock = false;
    std::vector<bool> lockFreeInCallback;
    std::vector<std::future<int>> probes;
};

struct Letter {
    const char* keyName;
    char32_t lower;
    char32_t upper;
};

const Letter kLetters[] = {
    {"Q", U'q', U'Q'}, {"Z", U'z', U'Z'}, {"S", U's', U'S'}, {"E", U'e', U'E'},
    {"D", U'd', U'D'}, {"R", U'r', U'R'}, {"F", U'f', U'F'}, {"T", U't', U'T'},
    {"G", U'g', U'G'}, {"Y", U'y', U'Y'}, {"H", U'h', U'H'}, {"U", U'u', U'U'},
    {"J", U'j', U'J'}, {"I", U'i', U'I'}, {"K", U'k', U'K'}, {"O", U'o', U'O'},
    {"L", U'l', U'L'}, {"P", U'p', U'P'}, {"M", U'm', U'M'}, {"\u00d9", U'\u00f9', U'\u00f9'},
};

TEST_F(PianoTest, EachLetterPlaysOneChromaticNoteUntilItsKeyUp) {
    int offset = 0;
    for (const auto& letter : kLetters) {
        const QString name = QString::fromUtf8(letter.keyName);
        const std::string note = std::to_string(48 + offset);
        // A press arrives as key-down and character; a held key repeats its character.
        kb->KeyDown(name);
        kb->TypedCharacter(letter.lower);
        kb->TypedCharacter(letter.lower);
        kb->TypedCharacter(letter.upper);
        EXPECT_TRUE(isLit(*kb, 48 + offset)) << letter.keyName;
        kb->KeyUp(name);
        EXPECT_FALSE(isLit(*kb, 48 + offset)) << letter.keyName;
        // The character alone starts it too, and the shifted character plays the same note.
        kb->TypedCharacter(letter.upper);
        kb->KeyUp(name);
        EXPECT_EQ(take(), (Events{"on " + note, "off " + note, "on " + note, "off " + note}))
            << letter.keyName;
        ++offset;
    }
}

TEST_F(PianoTest, KeysOutsideTheTablesPlayNothing) {
    kb->KeyDown("A");
    kb->KeyDown("Space");
    kb->KeyDown("");
    kb->TypedCharacter(U'a');
    kb->TypedCharacter(U'1');
    kb->TypedCharacter(U'\u00d9'); // only the lower-case ù plays
    kb->KeyUp("A");
    kb->KeyUp("Q"); // not held
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(kb->drawKeys(420, 100), make(3, 4)->drawKeys(420, 100));
}

TEST_F(PianoTest, HeldKeyEndsTheNoteItStartedAfterAnOctaveShift) {
    kb->KeyDown("Q");
    kb->OctaveUp();
    kb->TypedCharacter(U'q');
    kb->KeyDown("S");
    kb->KeyUp("Q");
    kb->KeyDown("Q");
    kb->KeyUp("S");
    kb->KeyUp("Q");
    EXPECT_EQ(take(), (Events{"on 48", "on 62", "off 48", "on 60", "off 62", "off 60"}));
}

TEST_F(PianoTest, ReleasingHeldKeysEndsKeyNotesButNotTheMouseNote) {
    kb->KeyDown("Q");
    kb->TypedCharacter(U's');
    kb->MouseDown({90, 90}); // G, 55
    take();
    kb->ReleaseHeldKeys();
    EXPECT_EQ(take(), (Events{"off 48", "off 50"}));
    EXPECT_FALSE(isLit(*kb, 48));
    EXPECT_TRUE(isLit(*kb, 55));
    kb->KeyUp("Q");
    kb->KeyUp("S");
    EXPECT_TRUE(events.empty());
    kb->KeyDown("Q");
    EXPECT_EQ(take(), Events{"on 48"});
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
        auto k = make(3, c.start);
        (k.get()->*c.shift)();
        EXPECT_EQ(k->BaseOctave(), c.expected) << "from " << c.start;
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
        auto k = make(c.octaves, c.base);
        EXPECT_EQ(k->NumOctaves(), c.expectedOctaves) << c.octaves << " octaves";
        EXPECT_EQ(k->BaseOctave(), c.expectedBase) << "base " << c.base;
        EXPECT_EQ(k->minimumSizeHint(), QSize(126 * c.expectedOctaves, 100));
        EXPECT_EQ(k->sizeHint(), k->minimumSizeHint());
    }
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
    EXPECT_EQ(take(), (Events{"on 48", "off 48", "on 49", "off 49", "on 50", "off 50"}));
    EXPECT_FALSE(isLit(*kb, 50));
}

TEST_F(PianoTest, LeavingEndsTheMouseNoteAtOnce) {
    kb->MouseDown({5, 90});
    kb->MouseOut();
    EXPECT_EQ(take(), (Events{"on 48", "off 48"}));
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
    EXPECT_EQ(take(), (Events{"on 48", "off 48", "on 50", "off 50", "on 50", "off 50"}));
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
    EXPECT_EQ(take(), (Events{"on 48", "off 48"}));
    EXPECT_TRUE(isLit(*kb, 49));
}

TEST_F(PianoTest, CallbacksRunWithoutTheLockHeld) {
    probeLock = true;
    kb->KeyDown("Q");
    kb->KeyUp("Q");
    kb->TypedCharacter(U's');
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
    kb->KeyDown("Q");
    kb->MouseDown({30, 90});
    kb->MouseDown({90, 90});
    kb->MouseMoved({70, 90});
    EXPECT_TRUE(isLit(*kb, 48));
    EXPECT_TRUE(isLit(*kb, 53));
    EXPECT_FALSE(isLit(*kb, 55));
    kb->KeyUp("Q");
    kb->MouseOut();
    EXPECT_FALSE(isLit(*kb, 48));
    EXPECT_FALSE(isLit(*kb, 53));
}

} // namespace
} // namespace tollwick::piano
