// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/switch.h"

#include "support/test_pixels.h"

#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace ui {
namespace {

using Names = std::vector<std::string>;
using testing_pixels::FirstMismatch;

// Checks the switch's picture pixel by pixel, its mouse handling, and the rules by which groups
// change state and report. Group tests collect reports in a list, put the switches into a Row and
// tap them there, then compare both the list and Active(). The first report comes from creating
// the group, so expected lists begin with it unless the test clears them. The group is declared
// before its Row, so the Row goes first and deletes the switches, and the group then finds null
// pointers. These colours repeat those private to switch.cpp and must change with them.
constexpr Rgba Slot{50, 50, 50, 255};
constexpr Rgba Outline{30, 30, 30, 255};
constexpr Rgba KnobOn{100, 220, 100, 255};
constexpr Rgba KnobOff{80, 80, 80, 255};

// The knob's place is written out for each case rather than computed, so the test does not repeat
// the arithmetic of Draw().
struct KnobCase {
    int w;
    int h;
    bool on;
    int cx; // knob centre, in pixels
    int cy;
    int radius; // below 0: no knob
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks for this name
void PrintTo(const KnobCase& c, std::ostream* os) {
    *os << c.w << "x" << c.h << (c.on ? " on" : " off");
}

class SwitchPicture : public ::testing::TestWithParam<KnobCase> {};

TEST_P(SwitchPicture, OutlineAroundSlotWithRoundKnob) {
    const KnobCase c = GetParam();
    const AnalogSwitch sw("x", c.on, nullptr);
    const Rgba knob = c.on ? KnobOn : KnobOff;
    const auto expected = [&](int x, int y) {
        // The outline is decided first, so an edge pixel is expected in the outline colour even
        // where a knob would reach it.
        if (x == 0 || y == 0 || x == c.w - 1 || y == c.h - 1) {
            return Outline;
        }
        const int dx = x - c.cx;
        const int dy = y - c.cy;
        // The radius is checked for its sign because squaring would turn -1 into 1. Whole-number
        // squares select the same pixels as the square root in Draw().
        return c.radius >= 0 && dx * dx + dy * dy <= c.radius * c.radius ? knob : Slot;
    };
    EXPECT_EQ(FirstMismatch(sw.Draw(c.w, c.h), c.w, c.h, expected), "");
}

// Height 24 gives radius 12 - 3 = 9. Height 5 gives 2 - 3 = -1, no knob, so its centre is not
// used. Heights 6 and 7 both halve to 3, radius 0: one pixel, at column 4 when off and 12 - 3 - 1
// = 8 when on.
INSTANTIATE_TEST_SUITE_P(Sizes, SwitchPicture,
                         ::testing::Values(KnobCase{40, 24, false, 13, 12, 9},
                                           KnobCase{40, 24, true, 27, 12, 9},
                                           KnobCase{12, 5, true, 0, 0, -1},
                                           KnobCase{12, 6, false, 4, 3, 0},
                                           KnobCase{12, 7, true, 8, 3, 0}));

TEST(AnalogSwitch, ClickOnlyCallsTheTapCallback) {
    int taps = 0;
    const std::unique_ptr<AnalogSwitch> sw(NewAnalogSwitch("x", false, [&] { ++taps; }));
    // The switch is never shown, so it needs a size before clicks at its centre can land inside
    // it.
    sw->resize(sw->sizeHint());
    EXPECT_EQ(sw->size(), QSize(40, 24));
    EXPECT_EQ(sw->focusPolicy(), Qt::NoFocus);

    QTest::mouseClick(sw.get(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    // The callback only counts, so nobody has changed the state.
    EXPECT_FALSE(sw->IsOn());

    // Released outside the switch, or with the other button: no tap.
    QTest::mousePress(sw.get(), Qt::LeftButton, {}, QPoint(20, 12));
    // Column 60 lies beyond the 40-wide switch, so this release ends the press without a tap.
    QTest::mouseRelease(sw.get(), Qt::LeftButton, {}, QPoint(60, 12));
    QTest::mouseClick(sw.get(), Qt::RightButton);
    EXPECT_EQ(taps, 1);

    const std::unique_ptr<AnalogSwitch> silent(NewAnalogSwitch("y", true, nullptr));
    silent->resize(silent->sizeHint());
    QTest::mouseClick(silent.get(), Qt::LeftButton);
    EXPECT_TRUE(silent->IsOn());
}

// A group's row as a user meets it: switches are found and clicked by name.
class Row {
public:
    // Sizing the row and activating its layout give the switches their geometry without showing
    // the window; the clicks need it.
    explicit Row(AnalogSwitchGroup& group) : widget(group.NewRow()) {
        widget->adjustSize();
        widget->layout()->activate();
    }
    AnalogSwitch* At(const std::string& name) const {
        // The search compares names, which are the labels in a labelled group; if two coincide,
        // the first one found is returned.
        for (AnalogSwitch* sw : widget->findChildren<AnalogSwitch*>()) {
            if (sw->name == name) {
                return sw;
            }
        }
        ADD_FAILURE() << "no switch " << name;
        return nullptr;
    }
    void Tap(const std::string& name) const { QTest::mouseClick(At(name), Qt::LeftButton); }
    QWidget* Get() const { return widget.get(); }

private:
    // Owns the row and, through it, the switches it holds.
    std::unique_ptr<QWidget> widget;
};

TEST(AnalogSwitchGroup, ExclusiveKeepsOneOnAndReportsEveryTap) {
    Names reports;
    const std::unique_ptr<AnalogSwitchGroup> group(NewAnalogSwitchGroup(
        {"4", "8", "16", "32"}, "16", [&](const std::string& name) { reports.push_back(name); }));
    EXPECT_EQ(reports, Names{"16"});
    EXPECT_EQ(group->Active(), Names{"16"});

    const Row row(*group);
    row.Tap("8");
    EXPECT_EQ(group->Active(), Names{"8"});
    EXPECT_FALSE(row.At("16")->IsOn());
    // A second tap on the same switch leaves it on but is reported again.
    row.Tap("8");
    EXPECT_EQ(group->Active(), Names{"8"});
    EXPECT_EQ(reports, (Names{"16", "8", "8"}));
}

TEST(AnalogSwitchGroup, ExclusiveReportsAnUnknownSelectionAsPassed) {
    Names reports;
    const std::unique_ptr<AnalogSwitchGroup> group(NewAnalogSwitchGroup(
        {"4", "8"}, "64", [&](const std::string& name) { reports.push_back(name); }));
    EXPECT_EQ(reports, Names{"64"});
    // No switch is called "64", so the group starts with none on, until the first tap.
    EXPECT_TRUE(group->Active().empty());

    const Row row(*group);
    row.Tap("4");
    EXPECT_EQ(group->Active(), Names{"4"});
    EXPECT_EQ(reports, (Names{"64", "4"}));
}

// From {a}, tapping a is refused; c gives {a, c}, a gives {c}, and the last tap on c is refused.
// Four taps thus add two reports to the starting one.
TEST(AnalogSwitchGroup, MultipleRefusesToTurnOffTheLastSwitchThatIsOn) {
    std::vector<Names> reports;
    const std::unique_ptr<AnalogSwitchGroup> group(NewAnalogSwitchGroupMulti(
        {"a", "b", "c"}, {"a"}, [&](const Names& names) { reports.push_back(names); }));
    const Row row(*group);

    row.Tap("a");
    EXPECT_EQ(group->Active(), Names{"a"});
    EXPECT_EQ(reports, std::vector<Names>{{"a"}});

    row.Tap("c");
    row.Tap("a");
    row.Tap("c"); // the only one on now: refused
    EXPECT_EQ(group->Active(), Names{"c"});
    EXPECT_EQ(reports, (std::vector<Names>{{"a"}, {"a", "c"}, {"c"}}));
}

// A value set from elsewhere shows as it is, unknown names ignored, and is not reported back.
TEST(AnalogSwitchGroup, SetActiveShowsWithoutReporting) {
    std::vector<Names> reports;
    const std::unique_ptr<AnalogSwitchGroup> group(NewAnalogSwitchGroupMulti(
        {"a", "b", "c"}, {"a"}, [&](const Names& names) { reports.push_back(names); }));
    // Drops the report made at creation, so that whatever appears later comes from the calls
    // below.
    reports.clear();
    group->SetActive({"c", "b", "z"});
    // The result is in switch order, although c was named before b.
    EXPECT_EQ(group->Active(), (Names{"b", "c"}));
    EXPECT_TRUE(reports.empty());
    group->SetActive({"z"});
    EXPECT_EQ(group->Active(), (Names{"b", "c"})) << "none on is no state of the group";
    const Row row(*group);
    row.Tap("a");
    // The single entry comes from the tap, which adds a to the b and c set earlier.
    EXPECT_EQ(reports, (std::vector<Names>{{"a", "b", "c"}}));
}

// The refusal is not silent: the switch that stays on says why, at once and on hovering.
TEST(AnalogSwitchGroup, TheLastSwitchOnSaysWhyItStaysOn) {
    const std::unique_ptr<AnalogSwitchGroup> group(
        NewAnalogSwitchGroupMulti({"a", "b"}, {"a"}, nullptr));
    group->SetToolTips({"tip a", "tip b"}, "always one on");
    const Row row(*group);
    row.Get()->show();
    // The tooltip is placed over the tapped switch, so the row is really shown here, unlike in the
    // other tests.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row.Get()));
    EXPECT_EQ(row.At("a")->toolTip(), "always one on");
    EXPECT_EQ(row.At("b")->toolTip(), "tip b");
    row.Tap("a");
    EXPECT_TRUE(row.At("a")->IsOn());
    // The refused tap has put the text on screen at once, without hovering.
    EXPECT_EQ(QToolTip::text(), "always one on");
    row.Tap("b"); // two on: each its own tip again
    EXPECT_EQ(row.At("a")->toolTip(), "tip a");
    EXPECT_EQ(row.At("b")->toolTip(), "tip b");
    row.Tap("a");
    EXPECT_EQ(row.At("b")->toolTip(), "always one on");
    // The visible tooltip is shared by the whole application, so it is hidden before other tests
    // run.
    QToolTip::hideText();
}

TEST(AnalogSwitchGroup, MultipleReportsItsStartListAsPassed) {
    struct Case {
        Names startOn;
        Names active;
    };
    // In the first case x is unknown: the report repeats it and keeps c before a, while Active()
    // gives a, c. The other two start with none on.
    for (const Case& c : {Case{{"c", "x", "a"}, {"a", "c"}}, Case{{"x"}, {}}, Case{{}, {}}}) {
        std::vector<Names> reports;
        const std::unique_ptr<AnalogSwitchGroup> group(NewAnalogSwitchGroupMulti(
            {"a", "b", "c"}, c.startOn, [&](const Names& names) { reports.push_back(names); }));
        EXPECT_EQ(reports, std::vector<Names>{c.startOn});
        EXPECT_EQ(group->Active(), c.active);
    }
}

TEST(AnalogSwitchGroup, GroupsWithoutCallbackStillSwitch) {
    const std::unique_ptr<AnalogSwitchGroup> exclusive(
        NewAnalogSwitchGroup({"4", "8"}, "4", nullptr));
    // With an empty start list none is on, which the group accepts at creation; a tap then turns b
    // on as usual.
    const std::unique_ptr<AnalogSwitchGroup> multiple(
        NewAnalogSwitchGroupMulti({"a", "b"}, {}, nullptr));
    const Row exclusiveRow(*exclusive);
    const Row multipleRow(*multiple);
    exclusiveRow.Tap("8");
    multipleRow.Tap("b");
    EXPECT_EQ(exclusive->Active(), Names{"8"});
    EXPECT_EQ(multiple->Active(), Names{"b"});
}

TEST(AnalogSwitchGroup, ContainerPutsEachSwitchAboveItsLabelLeftToRight) {
    const Names names{"Organ", "Strings", "Chœur"};
    const std::unique_ptr<AnalogSwitchGroup> group(
        NewAnalogSwitchGroupMulti(names, {"Organ"}, nullptr));
    const Row row(*group);

    auto switches = row.Get()->findChildren<AnalogSwitch*>();
    auto labels = row.Get()->findChildren<QLabel*>();
    ASSERT_EQ(switches.size(), 3);
    ASSERT_EQ(labels.size(), 3);
    // All of these are children of the same row, so their x positions compare directly. Sorting
    // avoids relying on the order in which findChildren returns them.
    const auto byX = [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); };
    std::ranges::sort(switches, byX);
    std::ranges::sort(labels, byX);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(switches[i]->name, names[i]);
        EXPECT_EQ(labels[i]->text(), QString::fromStdString(names[i]));
        EXPECT_EQ(switches[i]->size(), QSize(40, 24));
        // bottom() is the switch's last pixel row, so the label may begin there or lower.
        EXPECT_GE(labels[i]->y(), switches[i]->geometry().bottom());
        // One pixel of slack allows for rounding when odd and even widths are centred on each
        // other.
        EXPECT_NEAR(labels[i]->geometry().center().x(), switches[i]->geometry().center().x(), 1);
        if (i > 0) {
            EXPECT_GT(switches[i]->x(), switches[i - 1]->geometry().right());
            EXPECT_GT(labels[i]->x(), labels[i - 1]->geometry().right());
        }
    }

    // A second row takes the same switches, which keep working there.
    const Row second(*group);
    // The first row keeps its labels but has lost the switches to the second.
    EXPECT_TRUE(row.Get()->findChildren<AnalogSwitch*>().empty());
    second.Tap("Strings");
    EXPECT_EQ(group->Active(), (Names{"Organ", "Strings"}));
}

// Labels are for the eye only: two presets whose translations coincide still report apart.
TEST(AnalogSwitchGroup, LabelledGroupReportsIdentifiersNeverLabels) {
    std::vector<Names> reports;
    const std::unique_ptr<AnalogSwitchGroup> group(NewAnalogSwitchGroupMulti(
        {"pad", "choir", "brass"}, {"choir"}, [&](const Names& ids) { reports.push_back(ids); },
        nullptr, {"Chœur", "Chœur"}));
    const Row row(*group);
    auto labels = row.Get()->findChildren<QLabel*>();
    std::ranges::sort(labels, [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0]->text(), QString("Chœur"));
    EXPECT_EQ(labels[2]->text(), QString("brass")) << "no label given: the identifier";

    // Two switches are both named "Chœur", so they are picked by position instead of through
    // Row::At().
    auto switches = row.Get()->findChildren<AnalogSwitch*>();
    std::ranges::sort(switches, [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    // Starting from choir, the taps add pad, add brass and then remove choir. Each report keeps
    // switch order, whatever the order of the taps.
    switches[0]->Tapped();
    switches[2]->Tapped();
    switches[1]->Tapped();
    EXPECT_EQ(reports,
              (std::vector<Names>{
                  {"choir"}, {"pad", "choir"}, {"pad", "choir", "brass"}, {"pad", "brass"}}));
    EXPECT_EQ(group->Active(), (Names{"pad", "brass"}));
}

TEST(AnalogSwitchGroup, SwitchesThatOutliveTheirGroupIgnoreTaps) {
    int reports = 0;
    // A plain pointer, because the group is deleted halfway while the row lives on.
    auto* group = NewAnalogSwitchGroupMulti({"a", "b"}, {"a"}, [&](const Names&) { ++reports; });
    const Row row(*group);
    delete group;

    row.Tap("b");
    // With its callback cleared, the tap reaches no group, so the switch stays off and the only
    // report is the one from creation.
    EXPECT_FALSE(row.At("b")->IsOn());
    EXPECT_EQ(reports, 1);
}

} // namespace
} // namespace ui
