// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program in process on miniaudio's null backend: the start-up, a scripted session of
// widget events while the sound runs, and the shutdown, again and again. Built with
// ThreadSanitizer or AddressSanitizer, a race or a use after free on the way shows here; the
// shutdowns come while notes are held, blocks are being produced, refresh ticks wait in the
// event queue and a knob's bubble timer is pending.
#include "app/instrument.h"
#include "tollwick/knob/knob.h"
#include "tollwick/piano/piano.h"
#include "tollwick/scope/scope.h"
#include "ui/layout.h"
#include "ui/switch.h"
#include "ui/vslider.h"
#include "ui/vumeter.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::array<ma_backend, 1> NullBackend{ma_backend_null};

// Waits, handling events, until the output has produced `more` blocks beyond now.
bool blocksFlow(const app::Instrument& inst, int more) {
    const std::int64_t from = inst.Output()->BlocksProduced();
    return QTest::qWaitFor([&] { return inst.Output()->BlocksProduced() >= from + more; }, 10000);
}

// The notes sounding and not releasing once the panel's latest events have reached the core.
std::set<int> heldNotes(const app::Instrument& inst) {
    blocksFlow(inst, 2);
    std::set<int> held;
    for (const auto& v : inst.Core()->ActiveVoices())
        if (!v.Releasing())
            held.insert(v.Note());
    return held;
}

// The band count in use once the panel's latest change has reached the core.
int bandsInUse(const app::Instrument& inst) {
    blocksFlow(inst, 2);
    return inst.Core()->NumBands();
}

// Waits without handling events, so that whatever other threads queue for the event thread
// stays queued: the refresh tasks tick every 33 ms and the output pulls a block every 46 ms.
bool blocksFlowWithEventsHeldBack(const app::Instrument& inst, int more) {
    const std::int64_t from = inst.Output()->BlocksProduced();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (inst.Output()->BlocksProduced() < from + more) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// One start-up, session and shutdown; the window outlives the instrument, as in the program.
class Session {
public:
    explicit Session(int round) : round(round) {}

    void Run() {
        QWidget window;
        window.setWindowTitle("Brimvale");
        auto inst = std::make_unique<app::Instrument>(&window, NullBackend);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_NE(inst->Output(), nullptr) << "the null backend gives an output stream";
        ASSERT_TRUE(blocksFlow(*inst, 2)) << "the output pulls blocks";
        w = &window;
        in = inst.get();

        keys();
        pianoMouse();
        knobs();
        switches();
        slider();
        devices();
        scopeTaps();
        callbacksOutsideQt();
        if (testing::Test::HasFatalFailure())
            return;
        shutDown(std::move(inst));
    }

private:
    void press(Qt::Key key) { QTest::keyPress(w, key); }
    void release(Qt::Key key) { QTest::keyRelease(w, key); }
    void autoRepeat(Qt::Key key, const QString& text) {
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text, true);
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text, true);
        QApplication::sendEvent(w, &up);
        QApplication::sendEvent(w, &down);
    }

    void keys() {
        press(Qt::Key_A);
        EXPECT_EQ(heldNotes(*in), std::set<int>{48});
        autoRepeat(Qt::Key_A, "a");
        EXPECT_EQ(heldNotes(*in), std::set<int>{48}) << "a repeat is no key-up";
        press(Qt::Key_D);
        press(Qt::Key_T);
        EXPECT_EQ(heldNotes(*in), (std::set<int>{48, 52, 55}));
        release(Qt::Key_D);
        press(Qt::Key_D);
        release(Qt::Key_A);
        release(Qt::Key_D);
        release(Qt::Key_T);
        EXPECT_TRUE(heldNotes(*in).empty());
        // The octave buttons, then a deactivation while keys are held ends their notes.
        auto buttons = w->findChildren<QPushButton*>();
        for (auto* b : buttons)
            if (b->text() == ">")
                QTest::mouseClick(b, Qt::LeftButton);
        press(Qt::Key_A);
        EXPECT_EQ(heldNotes(*in), std::set<int>{60});
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(w, &deactivate);
        EXPECT_TRUE(heldNotes(*in).empty());
        release(Qt::Key_A);
        for (auto* b : buttons)
            if (b->text() == "<")
                QTest::mouseClick(b, Qt::LeftButton);
    }

    // Presses a white key, drags across the keys and out of the keyboard, and releases.
    void pianoMouse() {
        auto* piano = in->UI().piano;
        const int y = piano->height() - 5;
        // The keys sit centred: the first lies a few units in.
        int left = 0;
        while (left < piano->width() && !piano->NoteAtPos(float(left), float(y)))
            ++left;
        QTest::mousePress(piano, Qt::LeftButton, {}, QPoint(left + 5, y));
        const auto first = piano->NoteAtPos(float(left + 5), float(y));
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(heldNotes(*in), std::set<int>{*first});
        for (int x = left + 5; x < piano->width(); x += 17)
            QTest::mouseMove(piano, QPoint(x, y));
        EXPECT_EQ(heldNotes(*in).size(), 1u);
        QTest::mouseMove(piano, QPoint(piano->width() / 2, piano->height() + 40));
        EXPECT_TRUE(heldNotes(*in).empty()) << "leaving the keyboard ends the note";
        QTest::mouseRelease(piano, Qt::LeftButton, {}, QPoint(piano->width() / 2, -40));
    }

    static QWidget* dial(tollwick::knob::Knob* knob) {
        return knob->findChild<QWidget*>("dial", Qt::FindDirectChildrenOnly);
    }
    void drag(QWidget* target, int dy) {
        QPoint p = target->rect().center();
        QTest::mousePress(target, Qt::LeftButton, {}, p);
        for (int i = 0; i < 8; ++i) {
            p.ry() += dy / 8;
            QTest::mouseMove(target, p);
        }
        QTest::mouseRelease(target, Qt::LeftButton, {}, p);
    }
    void wheel(QWidget* target, int notches) {
        const QPointF pos = target->rect().center();
        QWheelEvent e(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    }
    void tap(QWidget* target) { QTest::mouseClick(target, Qt::LeftButton); }

    void knobs() {
        auto* volume = in->UI().volumeKnob;
        auto* mix = in->UI().voiceMixKnob;
        ASSERT_NE(dial(volume), nullptr);
        drag(dial(volume), 80);
        EXPECT_LT(in->Core()->Mix().volume, 0.7);
        wheel(dial(volume), 3);
        wheel(dial(volume), -1);
        // Taps on a clock of the test's own: two reset, three open the entry.
        auto now = std::make_shared<std::chrono::steady_clock::time_point>(
            std::chrono::steady_clock::now());
        volume->SetClock([now] { return *now; });
        tap(dial(volume));
        tap(dial(volume));
        QTest::qWait(400); // the reset waits out the time a third tap could come in
        EXPECT_EQ(in->Core()->Mix().volume, 0.7) << "a double tap restores the default";
        *now += 1s;
        for (int i = 0; i < 3; ++i)
            tap(dial(volume));
        auto* entry = volume->findChild<QLineEdit*>("entry");
        ASSERT_NE(entry, nullptr) << "three taps open the entry";
        // Text with NUL characters and a number far too long: the value stays in range.
        entry->setText(QString(QChar(0)) + "0.5" + QString(QChar(0)) + QString(5000, '9'));
        QTest::keyClick(entry, Qt::Key_Return);
        EXPECT_EQ(in->Core()->Mix().volume, 0.7);
        EXPECT_TRUE(entry->property("invalid").toBool()) << "unreadable text stays, marked";
        QTest::keyClick(entry, Qt::Key_Escape);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        *now += 1s;
        for (int i = 0; i < 3; ++i)
            tap(dial(volume));
        entry = volume->findChild<QLineEdit*>("entry");
        ASSERT_NE(entry, nullptr);
        entry->setText(QString(400, '9'));
        QTest::keyClick(entry, Qt::Key_Return);
        EXPECT_EQ(in->Core()->Mix().volume, 1.0);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A double-click as Qt delivers it (press, release, double-click, release) resets too.
        mix->SetClock([now] { return *now; });
        drag(dial(mix), -100);
        EXPECT_GT(in->Core()->Mix().voiceMix, 0.0);
        QTest::mouseClick(dial(mix), Qt::LeftButton);
        QTest::mouseDClick(dial(mix), Qt::LeftButton);
        QTest::mouseRelease(dial(mix), Qt::LeftButton);
        QTest::qWait(400);
        EXPECT_EQ(in->Core()->Mix().voiceMix, 0.0);
        // The voice mix all the way up: the blocks now read the microphone and vocode.
        drag(dial(mix), -400);
        EXPECT_EQ(in->Core()->Mix().voiceMix, 1.0);
    }

    void switches() {
        // The presets and bands; Freeze and Hold, tapped on and off, change neither.
        QList<ui::AnalogSwitch*> all;
        for (auto* s : w->findChildren<ui::AnalogSwitch*>()) {
            if (s != in->UI().freeze && s != in->UI().hold) {
                all.push_back(s);
                continue;
            }
            tap(s);
            tap(s);
            EXPECT_FALSE(s->IsOn()) << s->name;
        }
        ASSERT_EQ(all.size(), 10);
        const auto isBand = [](const ui::AnalogSwitch* s) { return std::isdigit(s->name[0]); };
        // Every preset on and each band count in turn; then the presets off again but the
        // first, which stays on as the last one.
        for (auto* s : all)
            tap(s);
        EXPECT_EQ(bandsInUse(*in), 32);
        for (auto* s : all)
            if (!isBand(s))
                tap(s);
        tap(all.front());
        for (auto* s : all)
            if (isBand(s) && s->name != "32")
                tap(s);
        EXPECT_EQ(bandsInUse(*in), 16);
    }

    void slider() {
        auto* gain = w->findChild<ui::VSlider*>();
        ASSERT_NE(gain, nullptr);
        drag(gain, -200);
        EXPECT_EQ(in->Core()->Mix().micGain, 2.0);
        QTest::mouseClick(gain, Qt::LeftButton, {}, QPoint(gain->width() / 2, gain->height()));
        EXPECT_EQ(in->Core()->Mix().micGain, 0.0);
        QTest::mouseClick(gain, Qt::LeftButton, {}, gain->rect().center());
    }

    // Picks every device, the same one twice, and indices that name none.
    void devices() {
        auto* combo = w->findChild<QComboBox*>();
        ASSERT_NE(combo, nullptr);
        ASSERT_GE(combo->count(), 1) << "the null backend lists a capture device";
        for (int i : {0, combo->count() - 1, 0, -1, combo->count(), 0}) {
            const auto before = in->CurrentCapture();
            emit combo->activated(i);
            const bool names = i >= 0 && i < combo->count();
            if (names) {
                EXPECT_NE(in->CurrentCapture(), nullptr) << "pick " << i;
                EXPECT_NE(in->CurrentCapture(), before) << "pick " << i << " reopens";
            } else {
                EXPECT_EQ(in->CurrentCapture(), before) << "pick " << i << " changes nothing";
            }
            blocksFlow(*in, 1);
        }
    }

    // The panel's callbacks called straight from here, while the output, the capture and the
    // refresh tasks run: what the widgets do to the engine, the settings and the capture, in
    // stacks without Qt's frames, which the race checker's suppressions would otherwise cover.
    void callbacksOutsideQt() {
        ui::Callbacks cb = in->PanelCallbacks();
        const std::vector<std::vector<std::string>> presets{
            {"organ"}, {"strings", "choir"}, {"pad", "brass", "sawlead", "organ"}};
        for (int i = 0; i < 6; ++i) {
            cb.onNoteOn(std::uint8_t(40 + 7 * i));
            cb.onVolumeChanged(0.2 + 0.1 * i);
            cb.onVoiceMixChanged(i % 2 ? 1.0 : 0.5);
            cb.onMicGainChanged(0.3 * i);
            cb.onBandsChanged(std::to_string(4 << (i % 4)));
            cb.onPresetsChanged(presets[std::size_t(i) % presets.size()]);
            if (i % 3 == 0)
                cb.onDeviceChanged(0);
            EXPECT_GE(cb.micLevel().rms, 0.0);
            blocksFlow(*in, 1);
            cb.onNoteOff(std::uint8_t(40 + 7 * i));
        }
        EXPECT_EQ(bandsInUse(*in), 8);
        EXPECT_EQ(in->Core()->Mix().volume, 0.2 + 0.1 * 5);
    }

    void scopeTaps() {
        auto* scope = in->UI().scope;
        const auto mode = scope->Mode();
        tap(scope);
        EXPECT_NE(scope->Mode(), mode);
        press(Qt::Key_A);
        press(Qt::Key_E);
        blocksFlow(*in, 2); // both views read the voices while notes sound
        tap(scope);
        blocksFlow(*in, 2);
    }

    // The shutdown comes with notes held, the value bubble's timer pending and, on every other
    // round, refresh ticks queued.
    void shutDown(std::unique_ptr<app::Instrument> inst) {
        for (std::uint8_t note = 30; note < 90; ++note)
            inst->Core()->Send(engine::VocoderCore::Producer::Panel,
                               engine::CoreEvent::NoteOn(note, 100));
        drag(dial(inst->UI().voiceMixKnob), 10); // the value bubble's timer runs from here
        // On every other round the events stay held back, so that refresh ticks queue up.
        if (round % 2 == 0)
            EXPECT_TRUE(blocksFlowWithEventsHeldBack(*inst, 2));
        else
            EXPECT_TRUE(blocksFlow(*inst, 2));
        inst->Shutdown();
        const std::int64_t produced = inst->Output()->BlocksProduced();
        std::this_thread::sleep_for(60ms); // longer than a block: none may follow
        EXPECT_EQ(inst->Output()->BlocksProduced(), produced) << "a pull after the shutdown";
        EXPECT_EQ(inst->CurrentCapture(), nullptr);
        inst.reset();
        w = nullptr;
        in = nullptr;
        // The window goes at the end of Run; what was queued for its widgets is dropped.
    }

    const int round;
    QWidget* w = nullptr;
    app::Instrument* in = nullptr;
};

TEST(WholeProgram, StartsPlaysAndShutsDownCleanlyTwentyTimes) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Session(round).Run();
        // Deliver whatever the threads queued for widgets that are gone, and deferred deletes.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        if (testing::Test::HasFailure())
            return;
    }
}

} // namespace
