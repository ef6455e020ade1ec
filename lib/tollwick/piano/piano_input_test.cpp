// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard inside a real, shown window, driven by Qt's own mouse, key and window events.
#include "tollwick/piano/piano.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace tollwick::piano {
namespace {

using Events = std::vector<std::string>;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A 600 × 300 window with a 3-octave keyboard of 420 × 100 at (50, 50): white keys 20 wide.
class PianoInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(600, 300);
        kb = NewPianoKeyboard(
            3, 4, [this](std::uint8_t n) { events.push_back("on " + std::to_string(n)); },
            [this](std::uint8_t n) { events.push_back("off " + std::to_string(n)); }, &window);
        kb->setGeometry(50, 50, 420, 100);
        kb->SetupKeyboardInput(&window);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    Events Take() { return std::exchange(events, {}); }

    // Sends a key event as the window system would deliver it to the window, with the X11
    // scan code of the key's place when one is given.
    void SendKey(QEvent::Type type, int key, const QString& text, bool autoRepeat = false,
                 quint32 scanCode = 0) {
        QKeyEvent event(type, key, Qt::NoModifier, scanCode, 0, 0, text, autoRepeat);
        QApplication::sendEvent(&window, &event);
    }

    QWindow* Handle() { return window.windowHandle(); }

    QWidget window;
    PianoKeyboard* kb = nullptr;
    Events events;
};

TEST_F(PianoInputTest, DragAcrossKeysThenOutOfTheKeyboardWithTheButtonHeld) {
    QTest::mousePress(Handle(), Qt::LeftButton, {}, {55, 140});
    QTest::mouseMove(Handle(), {65, 140}); // same key
    QTest::mouseMove(Handle(), {80, 140});
    EXPECT_EQ(Take(), (Events{"on 48", "off 48", "on 50"}));
    // Out of the keyboard, still inside the window: the note ends at once.
    QTest::mouseMove(Handle(), {80, 200});
    EXPECT_EQ(Take(), Events{"off 50"});
    QTest::mouseMove(Handle(), {55, 140}); // back over a key, button still held
    QTest::mouseRelease(Handle(), Qt::LeftButton, {}, {55, 140});
    EXPECT_TRUE(events.empty());
}

TEST_F(PianoInputTest, SecondButtonEndsTheFirstButtonsNote) {
    // Qt turns a press elsewhere into a drag there first, so the second press is on the same key.
    QTest::mousePress(Handle(), Qt::LeftButton, {}, {55, 140});
    QTest::mousePress(Handle(), Qt::RightButton, {}, {55, 140});
    EXPECT_EQ(Take(), (Events{"on 48", "off 48", "on 48"}));
    QTest::mouseRelease(Handle(), Qt::RightButton, {}, {55, 140});
    QTest::mouseRelease(Handle(), Qt::LeftButton, {}, {55, 140});
    EXPECT_EQ(Take(), Events{"off 48"});
}

TEST_F(PianoInputTest, KeyPressPlaysOnceAndAutoRepeatKeepsTheNote) {
    QTest::keyPress(&window, Qt::Key_A);
    // A held key repeats as release-press pairs flagged as auto-repeat.
    SendKey(QEvent::KeyRelease, Qt::Key_A, "a", true);
    SendKey(QEvent::KeyPress, Qt::Key_A, "a", true);
    SendKey(QEvent::KeyRelease, Qt::Key_A, "a", true);
    SendKey(QEvent::KeyPress, Qt::Key_A, "a", true);
    EXPECT_EQ(Take(), Events{"on 48"});
    QTest::keyRelease(&window, Qt::Key_A);
    EXPECT_EQ(Take(), Events{"off 48"});
    QTest::keyPress(&window, Qt::Key_A, Qt::ShiftModifier);
    QTest::keyRelease(&window, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(Take(), (Events{"on 48", "off 48"}));
}

// The scan code says where the key sits; what the layout makes it type does not matter.
TEST_F(PianoInputTest, KeysPlayByWhereTheySitOnEveryLayout) {
    struct Case {
        const char* what;
        int key;
        const char* text;
        quint32 scanCode; // X11's: evdev + 8
        int note;
    };
    const Case cases[] = {
        {"QWERTY a, home row's first", Qt::Key_A, "a", 38, 48},
        {"AZERTY q, the same key", Qt::Key_Q, "q", 38, 48},
        {"QWERTZ a", Qt::Key_A, "a", 38, 48},
        {"QWERTY w, the row above's second", Qt::Key_W, "w", 25, 49},
        {"AZERTY z, the same key", Qt::Key_Z, "z", 25, 49},
        {"QWERTZ z, where QWERTY has y", Qt::Key_Z, "z", 29, 57},
        {"QWERTY ', the top note", Qt::Key_Apostrophe, "'", 48, 67},
        {"AZERTY \u00f9, the same key", Qt::Key_Ugrave, "\u00f9", 48, 67},
        {"Dvorak's o, on QWERTY's s", Qt::Key_O, "o", 39, 50},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SendKey(QEvent::KeyPress, c.key, text, false, c.scanCode);
        SendKey(QEvent::KeyRelease, c.key, text, false, c.scanCode);
        const std::string note = std::to_string(c.note);
        EXPECT_EQ(Take(), (Events{"on " + note, "off " + note})) << c.what;
    }
    // QWERTY's q and AZERTY's a, on the key the zigzag leaves out.
    SendKey(QEvent::KeyPress, Qt::Key_Q, "q", false, 24);
    SendKey(QEvent::KeyPress, Qt::Key_A, "a", false, 24);
    EXPECT_TRUE(events.empty());
}

TEST_F(PianoInputTest, PageDownAndPageUpShiftTheOctave) {
    std::vector<int> told;
    kb->SetOnOctaveChanged([&told](int octave) { told.push_back(octave); });
    QTest::keyClick(&window, Qt::Key_PageUp);
    QTest::keyClick(&window, Qt::Key_PageUp);
    QTest::keyClick(&window, Qt::Key_PageDown);
    EXPECT_EQ(told, (std::vector<int>{5, 6, 5}));
    EXPECT_EQ(kb->BaseOctave(), 5);
    QTest::keyClick(&window, Qt::Key_A);
    EXPECT_EQ(Take(), (Events{"on 60", "off 60"}));
}

TEST_F(PianoInputTest, DeactivatedWindowEndsHeldKeyNotes) {
    QTest::keyPress(&window, Qt::Key_A);
    QTest::keyPress(&window, Qt::Key_S);
    QTest::mousePress(Handle(), Qt::LeftButton, {}, {140, 140}); // G, 55
    EXPECT_EQ(Take(), (Events{"on 48", "on 50", "on 55"}));

    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(Take(), (Events{"off 48", "off 50"}));

    // Their key-ups, should the window see them later, end nothing more.
    QTest::keyRelease(&window, Qt::Key_A);
    QTest::keyRelease(&window, Qt::Key_S);
    EXPECT_TRUE(events.empty());
    QTest::mouseRelease(Handle(), Qt::LeftButton, {}, {140, 140});
}

TEST_F(PianoInputTest, KeysTypedIntoAnEntryBubblePlayNothing) {
    QWidget bubble(&window, Qt::Popup);
    QLineEdit entry(&bubble);
    bubble.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bubble));
    QTest::keyClicks(&entry, "asw");
    EXPECT_EQ(entry.text(), "asw");
    bubble.close();
    EXPECT_TRUE(events.empty());

    QTest::keyClick(&window, Qt::Key_A);
    EXPECT_EQ(Take(), (Events{"on 48", "off 48"}));
}

// A dialog of the window that is not modal (the audio settings) leaves the piano playable; a
// modal one, or another window's dialog, does not.
TEST_F(PianoInputTest, KeysPlayWhileTheWindowsOwnDialogHasTheKeyboard) {
    QDialog dialog(&window);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyPress(&dialog, Qt::Key_A);
    QTest::keyPress(&dialog, Qt::Key_PageUp);
    QTest::keyPress(&dialog, Qt::Key_S);
    QTest::keyRelease(&dialog, Qt::Key_A);
    EXPECT_EQ(Take(), (Events{"on 48", "on 62", "off 48"}));
    // Leaving the dialog for another window ends what its keys hold.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(Take(), (Events{"off 62"}));
    dialog.close();

    QDialog modal(&window);
    modal.setModal(true);
    QWidget stranger;
    QDialog strangers(&stranger);
    for (QDialog* d : {&modal, &strangers}) {
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        QTest::keyClick(d, Qt::Key_D);
        d->close();
    }
    EXPECT_TRUE(events.empty());
}

// The knob's entry bubble can open while a key is held; the key's release then reaches the
// bubble, and must still end the note. A pop-up of another window is none of ours.
TEST_F(PianoInputTest, KeyReleasedIntoAPopupEndsItsNote) {
    QTest::keyPress(&window, Qt::Key_A);
    QTest::keyPress(&window, Qt::Key_S);
    EXPECT_EQ(Take(), (Events{"on 48", "on 50"}));

    QWidget bubble(&window, Qt::Popup);
    QLineEdit entry(&bubble);
    bubble.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bubble));
    entry.setFocus(Qt::PopupFocusReason);
    QTest::keyRelease(&entry, Qt::Key_A);
    EXPECT_EQ(Take(), (Events{"off 48"}));
    QTest::keyClicks(&entry, "w");
    EXPECT_EQ(entry.text(), "w");
    bubble.close();

    QWidget stranger;
    QWidget strangerBubble(&stranger, Qt::Popup);
    strangerBubble.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strangerBubble));
    QTest::keyRelease(&strangerBubble, Qt::Key_S);
    strangerBubble.close();
    EXPECT_TRUE(events.empty());
    QTest::keyRelease(&window, Qt::Key_S);
    EXPECT_EQ(Take(), (Events{"off 50"}));
}

TEST_F(PianoInputTest, MarkFromAnotherThreadRepaintsTheWidget) {
    PaintCounter counter;
    kb->installEventFilter(&counter);
    QTest::qWait(0);
    counter.paints = 0;

    std::thread([this] { kb->MarkNote(48); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }));

    // The widget shows drawKeys's image unscaled.
    const QImage shot = kb->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(shot.size(), QSize(420, 100));
    EXPECT_EQ(shot.pixelColor(5, 90), QColor(180, 220, 255));
    EXPECT_EQ(shot.pixelColor(20, 10), QColor(30, 30, 30));
    EXPECT_EQ(shot.pixelColor(0, 90), QColor(100, 100, 100));
}

} // namespace
} // namespace tollwick::piano
