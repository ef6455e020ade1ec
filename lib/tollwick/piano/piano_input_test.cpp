// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard inside a real, shown window, driven by Qt's own mouse, key and window events.
#include "tollwick/piano/piano.h"

#include <QApplication>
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

    // Sends a key event as the window system would deliver it to the window.
    void SendKey(QEvent::Type type, int key, const QString& text, bool autoRepeat = false) {
        QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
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
    QTest::keyPress(&window, Qt::Key_Q);
    // A held key repeats as release-press pairs flagged as auto-repeat.
    SendKey(QEvent::KeyRelease, Qt::Key_Q, "q", true);
    SendKey(QEvent::KeyPress, Qt::Key_Q, "q", true);
    SendKey(QEvent::KeyRelease, Qt::Key_Q, "q", true);
    SendKey(QEvent::KeyPress, Qt::Key_Q, "q", true);
    EXPECT_EQ(Take(), Events{"on 48"});
    QTest::keyRelease(&window, Qt::Key_Q);
    EXPECT_EQ(Take(), Events{"off 48"});
    QTest::keyPress(&window, Qt::Key_Q, Qt::ShiftModifier);
    QTest::keyRelease(&window, Qt::Key_Q, Qt::ShiftModifier);
    EXPECT_EQ(Take(), (Events{"on 48", "off 48"}));
}

TEST_F(PianoInputTest, UgraveKeyEndsItsNoteOnRelease) {
    SendKey(QEvent::KeyPress, Qt::Key_Ugrave, QStringLiteral("\u00f9"));
    SendKey(QEvent::KeyRelease, Qt::Key_Ugrave, QStringLiteral("\u00f9"));
    SendKey(QEvent::KeyPress, Qt::Key_Ugrave, QStringLiteral("\u00f9"));
    SendKey(QEvent::KeyRelease, Qt::Key_Ugrave, QStringLiteral("\u00f9"));
    EXPECT_EQ(Take(), (Events{"on 67", "off 67", "on 67", "off 67"}));
}

TEST_F(PianoInputTest, DeactivatedWindowEndsHeldKeyNotes) {
    QTest::keyPress(&window, Qt::Key_Q);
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
    QTest::keyRelease(&window, Qt::Key_Q);
    QTest::keyRelease(&window, Qt::Key_S);
    EXPECT_TRUE(events.empty());
    QTest::mouseRelease(Handle(), Qt::LeftButton, {}, {140, 140});
}

TEST_F(PianoInputTest, KeysTypedIntoAnEntryBubblePlayNothing) {
    QWidget bubble(&window, Qt::Popup);
    QLineEdit entry(&bubble);
    bubble.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bubble));
    QTest::keyClicks(&entry, "qsz");
    EXPECT_EQ(entry.text(), "qsz");
    bubble.close();
    EXPECT_TRUE(events.empty());

    QTest::keyClick(&window, Qt::Key_Q);
    EXPECT_EQ(Take(), (Events{"on 48", "off 48"}));
}

// The knob's entry bubble can open while a key is held; the key's release then reaches the
// bubble, and must still end the note. A pop-up of another window is none of ours.
TEST_F(PianoInputTest, KeyReleasedIntoAPopupEndsItsNote) {
    QTest::keyPress(&window, Qt::Key_Q);
    QTest::keyPress(&window, Qt::Key_S);
    EXPECT_EQ(Take(), (Events{"on 48", "on 50"}));

    QWidget bubble(&window, Qt::Popup);
    QLineEdit entry(&bubble);
    bubble.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bubble));
    entry.setFocus(Qt::PopupFocusReason);
    QTest::keyRelease(&entry, Qt::Key_Q);
    EXPECT_EQ(Take(), (Events{"off 48"}));
    QTest::keyClicks(&entry, "z");
    EXPECT_EQ(entry.text(), "z");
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
