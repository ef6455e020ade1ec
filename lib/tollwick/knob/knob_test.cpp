// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/knob/knob.h"

#include "tollwick/knob/geometry.h"
#include "tollwick/knob/parts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tollwick::knob;
using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// A hand-turned clock with the one-shot timers that run on it.
class FakeTime {
public:
    // Adds itself to the clock's list on construction and leaves it on destruction, so Advance
    // finds the timers that exist now. It holds a bare pointer to the clock, which must therefore
    // outlive it.
    class Timer final : public OneShotTimer {
    public:
        explicit Timer(FakeTime* t) : time(t) { time->timers.push_back(this); }
        ~Timer() override { std::erase(time->timers, this); }
        // A second Start overwrites both the due time and the callback, so the earlier run is
        // dropped. The due time counts from the fake now: a 5 s delay comes due once Advance has
        // added 5 s in total.
        void Start(std::chrono::milliseconds delay, std::function<void()> onFire) override {
            due = time->now + delay;
            fire = std::move(onFire);
        }
        // Clearing the due time is enough, as Advance skips a timer without one; the old callback
        // stays stored but unused.
        void Stop() override { due.reset(); }

        FakeTime* time;
        // Empty while no run is pending: before the first Start, after Stop and once fired.
        std::optional<TimePoint> due;
        std::function<void()> fire;
    };

    Clock NewClock() {
        // The closure reads now through this on each call, so a knob that was handed the clock
        // earlier still sees later Advance calls.
        return [this] { return now; };
    }
    std::unique_ptr<OneShotTimer> NewTimer() { return std::make_unique<Timer>(this); }

    // Moves the clock on, firing the timers that fall due.
    void Advance(std::chrono::milliseconds d) {
        // The clock takes the whole step before a callback runs. A callback therefore sees the end
        // of the step, not its own due time, and a timer it starts counts from there.
        now += d;
        // Walks a copy, because a callback that creates a timer would grow the member vector and
        // invalidate the loop's iterators.
        for (Timer* t : std::vector<Timer*>(timers)) {
            if (t->due && *t->due <= now) {
                // Cleared before the callback runs, so that a callback which starts the same timer
                // again keeps its new due time.
                t->due.reset();
                t->fire();
            }
        }
    }

    // Well away from the epoch, which TapCounter reads as "no tap yet". With a clock starting at
    // the epoch, a second tap 100 ms after the first would count as a first one again.
    TimePoint now = TimePoint{} + 1000h;
    std::vector<Timer*> timers;
};

// A shown window holding one knob over 0..1 (step 0.01, default 0.7) on a fake clock.
class KnobTest : public testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 200);
        // The window is the knob's Qt parent and deletes it. The callback appends to changes, so
        // the tests can check how often it ran as well as with which values.
        knob = NewKnob(
            "Volume", 0, 1, 0.7, 0.01, "%.2f", [this](double v) { changes.push_back(v); }, &window);
        // Clock and timers are replaced before the window is shown and before any input, so no tap
        // or timeout in these tests depends on real time.
        knob->SetClock(time.NewClock());
        knob->SetBubbleTimer(time.NewTimer());
        knob->SetResetTimer(time.NewTimer());
        knob->setGeometry(100, 100, 60, 68);
    }

    // Until this has run the knob has no dial, and helpers that go through Dial() would
    // dereference null. A failed ASSERT here leaves this helper but not the test that called it.
    void Show() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Looks at direct children and no deeper. Gives null when the name is absent or the child is
    // not a T.
    template <class T = QWidget> T* Child(const char* name) const {
        return knob->findChild<T*>(name, Qt::FindDirectChildrenOnly);
    }
    KnobDial* Dial() const { return Child<KnobDial>("dial"); }
    QPoint DialCentre() const { return Dial()->rect().center(); }

    void Tap() { QTest::mouseClick(Dial(), Qt::LeftButton, {}, DialCentre()); }
    // Taps at 0, 100 and 200 ms, then leaves the clock at 300 ms. Both gaps are below TapInterval,
    // so TapCounter answers None, Reset, OpenEntry and goes back to a count of zero.
    void TripleClick() {
        for (int i = 0; i < 3; ++i) {
            Tap();
            time.Advance(100ms);
        }
    }
    // Presses on the dial, moves it by the given vertical steps, releases.
    void Drag(const std::vector<int>& steps) {
        // The steps add up, since a mouse event carries a position and not a movement: {-2, -2,
        // -2} visits 2, 4 and 6 units above the press.
        QPoint p = DialCentre();
        QTest::mousePress(Dial(), Qt::LeftButton, {}, p);
        for (int dy : steps) {
            p.ry() += dy;
            QTest::mouseMove(Dial(), p);
        }
        QTest::mouseRelease(Dial(), Qt::LeftButton, {}, p);
    }
    // Presses on the dial and moves it by the given vertical steps in units, without release.
    // Fractions of a unit are what a display at device pixel ratio 2 delivers for each pixel.
    void PressAndMove(const std::vector<double>& steps) {
        // The centre comes from a QPoint, so rounding it for the press loses nothing and the
        // fractional moves start exactly there.
        QPointF p = DialCentre();
        QTest::mousePress(Dial(), Qt::LeftButton, {}, p.toPoint());
        for (double dy : steps) {
            p.ry() += dy;
            // Built by hand because QTest::mouseMove takes whole units. A move event names no
            // button of its own; the held one goes into the buttons argument.
            QMouseEvent move(QEvent::MouseMove, p, Dial()->mapToGlobal(p), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Dial(), &move);
        }
    }
    // Releases at the centre wherever the last move ended. Tests that compare the value afterwards
    // thereby also require that the release position does not alter it.
    void Release() { QTest::mouseRelease(Dial(), Qt::LeftButton, {}, DialCentre()); }
    void Wheel(QPoint angleDelta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPointF pos = DialCentre();
        // The pixel delta is left null, so the angle delta (120 a notch) is the movement on offer.
        QWheelEvent e(pos, Dial()->mapToGlobal(pos), QPoint(), angleDelta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(Dial(), &e);
    }
    bool BubbleShowing() const {
        // The bubble takes the place of the caption in the strip above the dial, so showing one
        // means hiding the other.
        return Child("bubbleBg")->isVisible() && Child("bubbleTxt")->isVisible() &&
               !Child("caption")->isVisible();
    }
    QString BubbleText() const { return Child<TextItem>("bubbleTxt")->Text(); }

    // Searches at every depth, unlike Child, because the entry does not have to be a direct child
    // of the knob.
    QWidget* EntryBubble() const { return knob->findChild<QWidget*>("entryBubble"); }
    QLineEdit* Entry() const { return knob->findChild<QLineEdit*>("entry"); }
    void Submit(const QString& text) {
        Entry()->setText(text);
        QTest::keyClick(Entry(), Qt::Key_Return);
        // Deferred deletions wait for an event loop, and none is running here. Sending them by
        // hand makes a closed popup disappear from findChild, so EntryBubble() can return null.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Declared ahead of the window and so destroyed after it: timers that go down with the knob
    // still have a list to remove themselves from.
    FakeTime time;
    QWidget window;
    Knob* knob = nullptr;
    std::vector<double> changes;
};

TEST_F(KnobTest, NewKnobFillsTheFieldsAndBuildsItsPartsWhenShown) {
    EXPECT_EQ(knob->label, "Volume");
    EXPECT_EQ(knob->min, 0);
    EXPECT_EQ(knob->max, 1);
    EXPECT_EQ(knob->value, 0.7);
    EXPECT_EQ(knob->defaultValue, 0.7);
    EXPECT_EQ(knob->step, 0.01);
    EXPECT_EQ(knob->format, "%.2f");
    EXPECT_FALSE(knob->onLabelTapped);
    EXPECT_FALSE(knob->IsDimmed());
    EXPECT_EQ(knob->minimumSizeHint(), QSize(60, 68));
    // The parts are not built by NewKnob but on the way to being shown, which leaves time to set
    // the fields first.
    EXPECT_EQ(Dial(), nullptr);

    Show();
    ASSERT_NE(Dial(), nullptr);
    // Centred across the 60 units, (60 - 50) / 2 = 5, and below the caption's strip: 18 + 50 fills
    // the height of 68.
    EXPECT_EQ(Dial()->geometry(), QRect(5, 18, 50, 50));
    EXPECT_EQ(Dial()->minimumSizeHint(), QSize(50, 50));
    auto* caption = Child<TextItem>("caption");
    // As wide as its text, centred over the dial.
    EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance("Volume"));
    EXPECT_LT(caption->width(), 60);
    EXPECT_NEAR(caption->x() + caption->width() / 2.0, 30, 0.5);
    EXPECT_EQ(caption->y(), 0);
    EXPECT_EQ(caption->height(), 16);
    EXPECT_EQ(caption->Text(), "Volume");
    EXPECT_EQ(caption->Colour(), knob->palette().color(QPalette::WindowText));
    EXPECT_EQ(caption->font().pixelSize(), 10);
    EXPECT_TRUE(caption->isVisible());
    EXPECT_FALSE(Child("bubbleBg")->isVisible());
    EXPECT_FALSE(Child("bubbleTxt")->isVisible());
    EXPECT_EQ(Child<RoundedRect>("bubbleBg")->Fill(), QColor(40, 40, 40, 220));
    EXPECT_EQ(Child("bubbleBg")->geometry(), QRect(0, 0, 60, 16));
    EXPECT_EQ(Child<TextItem>("bubbleTxt")->font().pixelSize(), 12);
    EXPECT_FALSE(Child("lfoText")->isVisible());
    EXPECT_EQ(Child("lfoText")->geometry(), QRect(0, 18, 60, 50));

    // Painting order, bottom to top.
    std::vector<QString> order;
    // Qt paints siblings in the order of children(), later ones on top, so this list is the
    // stacking order as well.
    for (QObject* c : knob->children()) {
        order.push_back(c->objectName());
    }
    EXPECT_EQ(order, (std::vector<QString>{"bubbleBg", "bubbleTxt", "caption", "dial", "lfoText"}));

    // Letter keys must always reach the keyboard: no part takes focus.
    EXPECT_EQ(knob->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Dial()->focusPolicy(), Qt::NoFocus);

    // A changed Label shows on the next refresh.
    knob->label = "Mix";
    // The fields are plain data, so assigning the label changes nothing on screen until a call
    // such as SetValue refreshes the parts.
    knob->SetValue(0.1);
    EXPECT_EQ(caption->Text(), "Mix");
}

TEST_F(KnobTest, ANarrowKnobCentresTheDialAtANegativeX) {
    knob->resize(40, 68);
    Show();
    // (40 - 50) / 2 = -5: the dial keeps its size and sticks out on both sides instead of
    // shrinking. At a width of 120 it is (120 - 50) / 2 = 35, and the extra height leaves y at 18.
    EXPECT_EQ(Dial()->geometry(), QRect(-5, 18, 50, 50));
    knob->resize(120, 80);
    EXPECT_EQ(Dial()->geometry(), QRect(35, 18, 50, 50));
    EXPECT_EQ(Child("caption")->geometry().center().x(), Dial()->geometry().center().x());
}

// A caption longer than the dial's strip widens the knob rather than being cut, in a layout as
// when the caption changes later.
TEST(KnobCaption, ALongCaptionWidensTheKnob) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    Knob* knob = NewKnob("Mezcla de Voz de la Orquesta", 0, 1, 0, 0.01, "%.2f", {});
    // The layout gives the knob its parent, so the window owns it although NewKnob was given none.
    row->addWidget(knob);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* caption = knob->findChild<TextItem*>("caption");
    // Measures against the knob's current label, so the same check serves again after the label
    // changes. right() is the last unit inside the rectangle, x + width - 1, hence the strict
    // comparison with the width.
    const auto fits = [&] {
        const int text = caption->fontMetrics().horizontalAdvance(knob->label);
        return caption->width() >= text && caption->x() >= 0 &&
               caption->geometry().right() < knob->width();
    };
    EXPECT_GT(knob->width(), 60);
    EXPECT_TRUE(fits());
    knob->label = "Un rótulo aún más largo que el primero";
    knob->SetValue(0.5);
    QApplication::processEvents(); // the layout answers the new minimum width
    EXPECT_TRUE(fits());
    EXPECT_GE(knob->width(), caption->width());
}

TEST_F(KnobTest, DraggingUpRaisesByStepsAndPushesAgainstTheTop) {
    Show();
    // Two units up on a sweep of 200 give 0.7 + 2/200 = 0.71, which already is a multiple of the
    // step.
    Drag({-2});
    EXPECT_EQ(knob->value, 0.71);
    EXPECT_EQ(changes, std::vector<double>{0.71});
    EXPECT_TRUE(BubbleShowing());
    EXPECT_EQ(BubbleText(), "0.71");

    changes.clear();
    knob->SetValue(0);
    // 100 moves of 2 units make 200, one full sweep, so the top is reached with the last event and
    // not before. Each event reports once.
    Drag(std::vector<int>(100, -2));
    EXPECT_EQ(knob->value, 1);
    ASSERT_EQ(changes.size(), 100u);
    EXPECT_EQ(changes.back(), 1);

    // Further drags still report the top, and the release after a drag is no tap.
    changes.clear();
    Drag({-2, -2, -2});
    EXPECT_EQ(changes, (std::vector<double>{1, 1, 1}));
    Drag({5});
    EXPECT_EQ(knob->value, 0.98); // 1 - 5/200 = 0.975 rounds away from zero
    EXPECT_EQ(BubbleText(), "0.98");
}

// The value follows how far the pointer has moved since the press, however the movement was
// split into events and at either device pixel ratio.
TEST_F(KnobTest, ADragMovesByItsDistanceNotByItsEvents) {
    Show();
    struct Case {
        const char* what;
        std::vector<double> steps;
    };
    // Thirteen threes and a one: like the other ways, 40 units in all.
    std::vector<double> threes(13, -3);
    threes.push_back(-1);
    const Case ways[] = {
        {"40 one-pixel events", std::vector<double>(40, -1)},
        {"3-pixel events", threes},
        {"one 40-pixel event", {-40}},
        {"80 half-unit events (one pixel each at ratio 2)", std::vector<double>(80, -0.5)},
        {"uneven events", {-0.3, -7.7, -0.5, -12, -0.5, -19}},
    };
    for (const Case& c : ways) {
        knob->SetValue(0);
        changes.clear();
        PressAndMove(c.steps);
        Release();
        // 40 of 200 units is 0.2 of the range. Adding up a rounded value per event would fail
        // here: half a unit is 0.0025, which rounds back to the old step, so the 80 half-unit
        // events would not move the knob at all.
        EXPECT_DOUBLE_EQ(knob->value, 0.2) << c.what;
        EXPECT_EQ(changes.size(), c.steps.size()) << c.what;
    }
}

TEST_F(KnobTest, ADragBackToItsStartGivesTheStartValue) {
    Show();
    struct Case {
        double start;
        double step; // units per event, up then down
        int events;
    };
    // 0.123 lies between two steps, as the entry can leave it.
    const Case cases[] = {{0, 1, 40},
                          {0.7, 1, 30},
                          {0.7, 0.5, 61},
                          {0.123, 0.5, 9},
                          {1, 1, 5}}; // the last one pushes against the top end
    for (const Case& c : cases) {
        // SetValue clamps but does not round to the step, so 0.123 is kept as the start of the
        // drag.
        knob->SetValue(c.start);
        std::vector<double> steps(c.events, -c.step);
        steps.insert(steps.end(), c.events, c.step);
        PressAndMove(steps);
        EXPECT_EQ(knob->value, c.start) << c.start << " by " << c.step;
        Release();
    }
    // A slow drag down stops on the bottom, not a step or two above it.
    knob->SetValue(0.2);
    // 40 units down take 40/200 = 0.2 off the start, which ends on 0.
    PressAndMove(std::vector<double>(40, 1));
    Release();
    EXPECT_EQ(knob->value, 0);
}

TEST_F(KnobTest, MovesWithoutAButtonDoNothing) {
    Show();
    QTest::mouseMove(Dial(), DialCentre());
    QTest::mouseMove(Dial(), DialCentre() + QPoint(0, -20));
    EXPECT_EQ(knob->value, 0.7);
    EXPECT_TRUE(changes.empty());
}

TEST_F(KnobTest, AWheelNotchMovesATwentiethAndAFineOneAHundredth) {
    Show();
    struct Case {
        const char* what;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        double want; // from 0.5
    };
    // A share of the range per notch: 0.05 plain, 0.01 with Shift. A delta of 12 is 0.1 notch and
    // moves 0.005, half a step, which stays because scrolling does not round. With Shift, a purely
    // horizontal -120 counts as one notch towards the user: 0.5 - 0.01 = 0.49.
    const Case cases[] = {
        {"one notch away from the user", {0, 120}, Qt::NoModifier, 0.55},
        {"one notch towards", {0, -120}, Qt::NoModifier, 0.45},
        {"a touchpad's tenth of a notch", {0, 12}, Qt::NoModifier, 0.505},
        {"with Shift", {0, 120}, Qt::ShiftModifier, 0.51},
        {"with Shift, turned into a horizontal scroll", {-120, 0}, Qt::ShiftModifier, 0.49},
    };
    for (const Case& c : cases) {
        knob->SetValue(0.5);
        changes.clear();
        Wheel(c.angle, c.modifiers);
        EXPECT_DOUBLE_EQ(knob->value, c.want) << c.what;
        EXPECT_EQ(changes.size(), 1u) << c.what;
    }
    EXPECT_TRUE(BubbleShowing());
    Wheel(QPoint(0, 0)); // a scroll phase marker without movement
    EXPECT_EQ(changes.size(), 1u);

    knob->max = 10;
    knob->SetValue(0);
    // The notch scales with the range: 0.05 of 0..10 is 0.5.
    Wheel(QPoint(0, 120));
    EXPECT_DOUBLE_EQ(knob->value, 0.5);
}

TEST_F(KnobTest, ShiftMakesADragFiveTimesFinerWithoutAJumpWhenPressedMidDrag) {
    Show();
    // Positions are absolute, and the modifiers can differ from one move to the next, which
    // PressAndMove cannot express.
    const auto move = [this](QPointF at, Qt::KeyboardModifiers modifiers) {
        QMouseEvent e(QEvent::MouseMove, at, Dial()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                      modifiers);
        QApplication::sendEvent(Dial(), &e);
    };
    knob->SetValue(0.5);
    const QPointF start = DialCentre();
    QTest::mousePress(Dial(), Qt::LeftButton, Qt::ShiftModifier, start.toPoint());
    move(start + QPointF(0, -20), Qt::ShiftModifier);
    // 20 units on the fine sweep of 1000 give 0.02.
    EXPECT_DOUBLE_EQ(knob->value, 0.52);
    move(start + QPointF(0, -24), Qt::NoModifier); // let go of Shift: 4 coarse units from here
    // Only the 4 units since the last move count at the coarse rate: 0.52 + 4/200. Applying the
    // coarse sweep to all 24 units since the press would jump to 0.62.
    EXPECT_DOUBLE_EQ(knob->value, 0.54);
    move(start + QPointF(0, -34), Qt::ShiftModifier);
    // Back to fine for the next 10 units: 0.54 + 10/1000.
    EXPECT_DOUBLE_EQ(knob->value, 0.55);
    Release();
}

TEST_F(KnobTest, ValueBubbleStaysFiveSecondsAfterTheLastMove) {
    Show();
    // 24 is a fifth of a notch and moves the value by 0.01, so the two turns take it from 0.70 to
    // 0.72.
    Wheel(QPoint(0, 24));
    EXPECT_TRUE(BubbleShowing());
    time.Advance(3s);
    // The second turn has to restart the five seconds; otherwise the bubble would already be gone
    // at 5.5 s.
    Wheel(QPoint(0, 24));
    time.Advance(2500ms); // 5.5 s after the first event
    EXPECT_TRUE(BubbleShowing());
    EXPECT_EQ(BubbleText(), "0.72");
    time.Advance(2500ms); // 5 s after the second
    EXPECT_FALSE(BubbleShowing());
    EXPECT_TRUE(Child("caption")->isVisible());
}

// The reset waits until a third tap can no longer come, so that a triple-click changes nothing.
TEST_F(KnobTest, DoubleClickResetsOnceTheTapIntervalHasPassed) {
    struct Case {
        std::chrono::milliseconds gap;
        bool resets;
    };
    Show();
    // The two sides of the limit: taps 299 ms apart form one burst, while a gap of exactly 300 ms
    // starts a new one, so the second tap is a first tap again and no reset follows.
    for (const Case c : {Case{299ms, true}, Case{300ms, false}}) {
        knob->SetValue(0.2);
        changes.clear();
        // Puts the next tap far outside the previous round's burst.
        time.Advance(1s);
        Tap();
        time.Advance(c.gap);
        Tap();
        // The reset is counted from the second tap: still nothing after 299 ms, and it comes with
        // the next millisecond.
        time.Advance(299ms);
        EXPECT_EQ(knob->value, 0.2) << c.gap.count();
        EXPECT_TRUE(changes.empty()) << c.gap.count();
        time.Advance(1ms);
        EXPECT_EQ(knob->value, c.resets ? 0.7 : 0.2) << c.gap.count();
        EXPECT_EQ(changes.size(), c.resets ? 1u : 0u) << c.gap.count();
        EXPECT_FALSE(BubbleShowing());
    }
    // A reset reports even when the value already is the default.
    time.Advance(1s);
    changes.clear();
    Tap();
    time.Advance(100ms);
    Tap();
    time.Advance(TapInterval);
    EXPECT_EQ(changes, std::vector<double>{0.7});
}

TEST_F(KnobTest, QtDoubleClickEventsCountAsTaps) {
    Show();
    knob->SetValue(0.2);
    // What a real double-click delivers: press, release, double-click, release.
    QTest::mouseClick(Dial(), Qt::LeftButton, {}, DialCentre());
    QTest::mouseDClick(Dial(), Qt::LeftButton, {}, DialCentre());
    QTest::mouseRelease(Dial(), Qt::LeftButton, {}, DialCentre());
    // The clock stood still during both clicks. Their gap of 0 ms is inside the interval, so they
    // count as one burst, and the reset comes one interval later.
    time.Advance(TapInterval);
    EXPECT_EQ(knob->value, 0.7);
    EXPECT_EQ(changes, std::vector<double>{0.7});
}

// The sound under a held note must not move: no reset, the current value selected for typing
// over, and a close without Return changes nothing.
TEST_F(KnobTest, TripleClickOpensTheEntryOnTheCurrentValueAndClosingChangesNothing) {
    Show();
    const struct {
        const char* what;
        std::function<void(QWidget* popup)> close;
    } closes[] = {
        {"a click outside",
         [](QWidget* popup) { QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-20, -20)); }},
        {"Escape", [this](QWidget*) { QTest::keyClick(Entry(), Qt::Key_Escape); }},
    };
    for (const auto& c : closes) {
        knob->SetValue(0.2);
        changes.clear();
        time.Advance(1s);
        TripleClick();
        QWidget* popup = EntryBubble();
        ASSERT_NE(popup, nullptr) << c.what;
        EXPECT_TRUE(popup->isVisible());
        EXPECT_TRUE(popup->windowFlags().testFlag(Qt::Popup));
        EXPECT_EQ(Entry()->text(), "0.20");
        EXPECT_EQ(Entry()->selectedText(), "0.20");
        const int h = Entry()->minimumSizeHint().height();
        EXPECT_EQ(popup->size(), QSize(80, h));
        const QPoint knobTopLeft = knob->mapToGlobal(QPoint(0, 0));
        // The popup is 80 wide over a knob of 60, so it starts (80 - 60) / 2 = 10 to the left to
        // be centred, and its lower edge ends 4 units above the knob.
        EXPECT_EQ(popup->pos(), QPoint(knobTopLeft.x() - 10, knobTopLeft.y() - h - 4));
        EXPECT_TRUE(Entry()->hasFocus());

        // The second tap of the triple-click asks for a reset, which the third has to call off.
        // Were it still pending, this step would fire it and take the value from 0.2 to 0.7.
        time.Advance(1s); // long past the double-click's reset
        c.close(popup);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(EntryBubble(), nullptr) << c.what;
        EXPECT_EQ(knob->value, 0.2) << c.what;
        EXPECT_TRUE(changes.empty()) << c.what;
    }
    // Typing replaces the selected value rather than adding to it.
    TripleClick();
    ASSERT_NE(Entry(), nullptr);
    QTest::keyClicks(Entry(), "0.8");
    QTest::keyClick(Entry(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(knob->value, 0.8);
    EXPECT_EQ(changes, std::vector<double>{0.8});
}

TEST_F(KnobTest, EntrySubmitsClampedUnquantisedNumbersAndKeepsUnreadableTextOpenAndMarked) {
    struct Case {
        const char* text;
        std::optional<double> want; // nothing: unchanged, no callback, entry stays open
    };
    // Infinities, and 1e999 which overflows to one, are accepted and clamped to an end of the
    // range. A comma serves as the decimal point, but not together with a point. NaN, leading
    // blanks and empty text are refused.
    const Case cases[] = {
        {"5", 1},
        {"0.333", 0.333},
        {"0,5", 0.5},
        {"-2", 0},
        {"+0.5", 0.5},
        {"inf", 1},
        {"-inf", 0},
        {"1e999", 1},
        {"abc", std::nullopt},
        {"nan", std::nullopt},
        {"0,5.1", std::nullopt},
        {" 0.5", std::nullopt},
        {"", std::nullopt},
    };
    Show();
    for (const Case& c : cases) {
        knob->SetValue(0.4);
        time.Advance(1s);
        TripleClick();
        ASSERT_NE(Entry(), nullptr) << c.text;
        // Taken before submitting, as the reference for both checks below: the mark must change
        // the fill, and an edit must bring this exact colour back.
        const QColor plainFill = Entry()->palette().color(QPalette::Base);
        changes.clear();
        Submit(c.text);
        if (c.want) {
            EXPECT_EQ(EntryBubble(), nullptr) << c.text;
            // 0.333 must arrive as typed. Unlike a drag, the entry does not round to the step.
            EXPECT_DOUBLE_EQ(knob->value, *c.want) << c.text;
            EXPECT_EQ(changes, std::vector<double>{*c.want}) << c.text;
        } else {
            ASSERT_NE(Entry(), nullptr) << c.text;
            EXPECT_TRUE(Entry()->isVisible()) << c.text;
            EXPECT_EQ(Entry()->text(), c.text);
            EXPECT_TRUE(Entry()->property("invalid").toBool()) << c.text;
            EXPECT_NE(Entry()->palette().color(QPalette::Base), plainFill) << c.text;
            QTest::keyClick(Entry(), Qt::Key_1); // an edit takes the mark away
            EXPECT_FALSE(Entry()->property("invalid").toBool()) << c.text;
            EXPECT_EQ(Entry()->palette().color(QPalette::Base), plainFill) << c.text;
            QTest::keyClick(Entry(), Qt::Key_Escape);
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(EntryBubble(), nullptr) << c.text;
            EXPECT_EQ(knob->value, 0.4) << c.text;
            EXPECT_TRUE(changes.empty()) << c.text;
        }
        EXPECT_FALSE(BubbleShowing()) << c.text;
    }
}

TEST_F(KnobTest, AKnobNotShownIgnoresTheThirdTap) {
    // The taps need a dial to land on, and the dial is not there on a new knob. Polishing gets the
    // parts built while the knob stays hidden.
    knob->ensurePolished();
    ASSERT_FALSE(knob->isVisible());
    knob->SetValue(0.2);
    TripleClick();
    EXPECT_EQ(EntryBubble(), nullptr);
    EXPECT_EQ(knob->value, 0.2);
}

// Records key presses that reach the window, as the piano keyboard's hook does.
class KeySpy : public QObject {
public:
    // Returning false lets the event go on to its receiver, so counting does not alter what the
    // window does with it. Qt hands a key press that a widget does not accept on to its parent,
    // which is how a key typed in a child could turn up here.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            ++presses;
        }
        return false;
    }
    int presses = 0;
};

TEST_F(KnobTest, KeysTypedIntoTheEntryDoNotReachTheWindow) {
    // Destroyed before the fixture's window; Qt drops a filter object from the list when it is
    // destroyed.
    KeySpy spy;
    window.installEventFilter(&spy);
    Show();
    QTest::keyClick(&window, Qt::Key_Q);
    ASSERT_EQ(spy.presses, 1); // the spy does see keys the window gets

    spy.presses = 0;
    TripleClick();
    ASSERT_NE(Entry(), nullptr);
    Entry()->clear();
    // Mixes letters the number parser cannot use with characters it can, since both kinds have to
    // stay inside the entry.
    QTest::keyClicks(Entry(), "qzs0.5");
    QTest::keyClick(Entry(), Qt::Key_Backspace);
    QTest::keyClick(Entry(), Qt::Key_Escape);
    EXPECT_EQ(spy.presses, 0);
}

TEST_F(KnobTest, ReturnInTheEntryDoesNotReachTheWindow) {
    KeySpy spy;
    window.installEventFilter(&spy);
    Show();
    TripleClick();
    ASSERT_NE(Entry(), nullptr);
    // Return is the key that closes the entry, so it has to be consumed there as well as acted on.
    Submit("0.25");
    EXPECT_EQ(knob->value, 0.25);
    EXPECT_EQ(spy.presses, 0);
}

TEST_F(KnobTest, SetValueClampsSilently) {
    Show();
    struct Case {
        double x, want;
    };
    // The in-range value comes last on purpose: the NaN check below expects to find 0.123
    // untouched.
    for (const Case c : {Case{5, 1}, Case{-1, 0}, Case{0.123, 0.123}}) {
        knob->SetValue(c.x);
        EXPECT_EQ(knob->value, c.want) << c.x;
    }
    knob->SetValue(std::nan(""));
    EXPECT_EQ(knob->value, 0.123);
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(BubbleShowing());
}

TEST_F(KnobTest, AnEmptyRangeLandsEverythingOnMin) {
    knob->min = 3;
    knob->max = 3;
    // Writing min and max does not move the value, so this brings the 0.7 from the fixture into
    // the new range.
    knob->SetValue(3);
    Show();
    Drag({-40});
    Wheel(QPoint(0, 120));
    time.Advance(1s);
    TripleClick();
    Submit("7");
    // With max - min = 0 a movement of any length adds nothing and the clamp gives 3, yet each of
    // the three inputs still reports once.
    EXPECT_EQ(changes, (std::vector<double>{3, 3, 3})); // the drag, the wheel, the entry
    EXPECT_EQ(knob->value, 3);
}

// The colour of the dial's pixel at a point, painted for real.
QColor pixelAt(QWidget* w, QPointF p) {
    // grab() paints the widget into an image, so the check covers the real painting code. The
    // point is cut down to a whole pixel and used as an image position, which matches widget units
    // at a device pixel ratio of 1.
    const QImage img = w->grab().toImage();
    return img.pixelColor(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

TEST_F(KnobTest, LfoCaptionDimsTheDialAndClearingRestoresIt) {
    Show();
    // Computed for 0.7, the fixture's value, so the sample points lie where the pointer is really
    // drawn.
    const DialGeometry g = ComputeDial(50, 50, 0.7);
    const QPointF pointerMiddle = (g.centre + g.pointerEnd) / 2;
    const QPointF bodyPoint = g.centre + QPointF(0, 12); // below the centre, off the pointer
    struct Look {
        bool dimmed;
        bool captionShown;
    };
    // The plain look comes first and last, so the third round shows that clearing undoes the
    // dimming.
    for (const Look look : {Look{false, false}, Look{true, true}, Look{false, false}}) {
        if (look.dimmed) {
            knob->SetLFO("LFO 1");
        } else {
            knob->ClearLFO();
        }
        EXPECT_EQ(knob->IsDimmed(), look.dimmed);
        const DialColours want = DialColoursFor(look.dimmed);
        EXPECT_EQ(pixelAt(Dial(), pointerMiddle), want.pointer) << look.dimmed;
        EXPECT_EQ(pixelAt(Dial(), bodyPoint), want.body) << look.dimmed;
        auto* lfo = Child<TextItem>("lfoText");
        EXPECT_EQ(lfo->isVisible(), look.captionShown);
        EXPECT_EQ(lfo->Text(), look.captionShown ? "LFO 1" : "");
    }
    auto* lfo = Child<TextItem>("lfoText");
    EXPECT_EQ(lfo->Colour(), QColor(255, 255, 255, 255));
    EXPECT_TRUE(lfo->font().bold());
    EXPECT_EQ(lfo->font().pixelSize(), 14);
    EXPECT_EQ(Child("caption")->isVisible(), true);
}

TEST_F(KnobTest, DraggingWorksThroughTheLfoCaption) {
    Show();
    knob->SetLFO("LFO");
    const QPoint p = Dial()->geometry().center(); // in knob coordinates, under the caption
    // Drag sends its events straight to the dial and would work even under a widget that blocks
    // the mouse. This check is the one that shows the caption, stacked above the dial, lets the
    // mouse through.
    ASSERT_EQ(knob->childAt(p), Dial());
    Drag({-20});
    EXPECT_DOUBLE_EQ(knob->value, 0.8);
}

TEST_F(KnobTest, PointerFollowsTheValue) {
    Show();
    for (double v : {0.0, 0.5, 1.0}) {
        knob->SetValue(v);
        const DialGeometry g = ComputeDial(50, 50, v);
        // Nine tenths of the way along, short of the tip, so that the sample is a full pointer
        // pixel and not a blended edge.
        const QPointF nearEnd = g.centre + (g.pointerEnd - g.centre) * 0.9;
        EXPECT_EQ(pixelAt(Dial(), nearEnd), DialColoursFor(false).pointer) << v;
    }
}

TEST(KnobCaption, TappableOnlyWhenTheCallbackCameFirst) {
    struct Case {
        bool setBeforeShowing;
        int wantTaps;
    };
    // Whether the caption takes taps is settled when the knob is shown: a callback assigned
    // afterwards is stored but no tap reaches it.
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        QWidget window;
        Knob* knob = NewKnob("Mix", 0, 1, 0, 0.01, "%.2f", nullptr, &window);
        knob->resize(60, 68);
        int taps = 0;
        if (c.setBeforeShowing) {
            knob->onLabelTapped = [&] { ++taps; };
        }
        window.show();
        if (!c.setBeforeShowing) {
            knob->onLabelTapped = [&] { ++taps; };
        }
        auto* caption = knob->findChild<QWidget*>("caption");
        QTest::mouseClick(caption, Qt::LeftButton, {}, caption->rect().center());
        EXPECT_EQ(taps, c.wantTaps) << c.setBeforeShowing;
    }
}

TEST(KnobCaption, TappableCaptionKeepsItsFirstText) {
    QWidget window;
    Knob* knob = NewKnob("Mix", 0, 1, 0, 0.01, "%.2f", nullptr, &window);
    knob->onLabelTapped = [] {};
    window.show();
    knob->label = "Other";
    knob->SetValue(0.5);
    // A plain caption follows the label on the next refresh; with onLabelTapped set before
    // showing, the text from that moment stays.
    EXPECT_EQ(knob->findChild<TextItem*>("caption")->Text(), "Mix");
}

// Runs on the real Qt event loop, unlike the fixture's tests. qWaitFor keeps that loop going, and
// its 5000 ms are an upper limit, not a fixed wait.
TEST(QtOneShotTimer, FiresOnceAndOnlyForTheLatestStart) {
    auto timer = NewQtOneShotTimer();
    int first = 0;
    int second = 0;
    timer->Start(1ms, [&] { ++first; });
    timer->Start(5ms, [&] { ++second; }); // replaces the pending run
    ASSERT_TRUE(QTest::qWaitFor([&] { return second == 1; }, 5000));
    EXPECT_EQ(first, 0);

    // A stopped run never comes: a later timer on the same loop fires first and alone.
    timer->Start(1ms, [&] { ++first; });
    timer->Stop();
    bool later = false;
    // Due well after the stopped 1 ms run, so by the time it fires that run would have shown
    // itself.
    QTimer::singleShot(20, [&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 5000));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// Switches the C library to a French locale for one scope.
class FrenchLocale {
public:
    // setlocale with null only asks for the current name. The result points to storage that a
    // later setlocale may overwrite, so it is copied into a string before the switch in the body.
    FrenchLocale() : previous(std::setlocale(LC_ALL, nullptr)) {
        // When the locale is not installed, setlocale returns null and changes nothing; ok stays
        // false, and the destructor sets the locale that is already in force.
        ok = std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
    }
    ~FrenchLocale() { std::setlocale(LC_ALL, previous.c_str()); }
    bool ok = false;

private:
    std::string previous;
};

TEST_F(KnobTest, NumbersUseAPointInAFrenchLocale) {
    Show();
    FrenchLocale french;
    ASSERT_TRUE(french.ok) << "fr_FR.UTF-8 is missing: run scripts/install-deps";
    char buf[16];
    // Shows that a plain C format now writes a comma. Without this, the "0.70" expected below
    // would prove nothing about the knob.
    std::snprintf(buf, sizeof buf, "%.2f", 0.7);
    ASSERT_STREQ(buf, "0,70"); // the locale really took over the C library

    TripleClick();
    ASSERT_NE(Entry(), nullptr);
    EXPECT_EQ(Entry()->text(), "0.70");
    Submit("0,25");
    EXPECT_EQ(knob->value, 0.25);
    // A fifth of a notch on 0.25 gives 0.26, and the bubble too must write it with a point.
    Wheel(QPoint(0, 24));
    EXPECT_EQ(BubbleText(), "0.26");
}

} // namespace
