// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/layout.h"

#include "i18n/i18n.h"
#include "params/parameters.h"
#include "tollwick/knob/knob.h"
#include "tollwick/knob/parts.h"
#include "tollwick/piano/piano.h"
#include "ui/switch.h"
#include "ui/vslider.h"
#include "ui/vumeter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The panel built into a shown window of the size the instrument gives it, or of the panel's
// own minimum size, the tightest a window manager allows.
struct Panel {
    enum class Size { Instrument, Minimum };

    explicit Panel(ui::Callbacks cb = {}, Size size = Size::Instrument) {
        ui = ui::BuildMainUI(&window, nullptr, std::move(cb));
        const QSize min = window.layout()->minimumSize();
        if (size == Size::Minimum) {
            window.resize(min);
        } else {
            window.resize(std::max(min.width(), 800), std::max(min.height(), 500));
        }
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~Panel() {
        ui.scope->Stop();
        ui.micMeter->Stop();
    }

    QWidget window;
    ui::AppUI ui;
};

// Where a line of text of the given width lands in a box, aligned as the widget aligns it.
QRect textRect(const QWidget& w, int textWidth, Qt::Alignment align, const QRect& box) {
    return QStyle::alignedRect(w.layoutDirection(), align,
                               QSize(textWidth, w.fontMetrics().height()), box);
}

// Why a widget's text is not fully shown, or empty when it is: the text must fit the box its
// widget gives it, and that box must not be cut by the widget's ancestors or the window.
std::string clipped(const QWidget& w, const QString& text, const QRect& box, Qt::Alignment al) {
    const QRect need = textRect(w, w.fontMetrics().horizontalAdvance(text), al, box);
    const std::string name = text.toStdString();
    if (!w.isVisible())
        return name + ": hidden";
    if (!box.contains(need))
        return name + ": needs " + std::to_string(need.width()) + " units, is given " +
               std::to_string(box.width());
    if (!(QRegion(need) - w.visibleRegion()).isEmpty())
        return name + ": cut by the widgets around it";
    return {};
}

// Every caption, label and button text of the panel that is not fully visible.
std::vector<std::string> clippedTexts(const QWidget& window, const ui::AppUI& ui) {
    std::vector<std::string> bad;
    auto add = [&bad](std::string why) {
        if (!why.empty())
            bad.push_back(std::move(why));
    };
    for (const auto* label : window.findChildren<QLabel*>())
        add(clipped(*label, label->text(), label->contentsRect(), label->alignment()));
    for (const auto* b : window.findChildren<QPushButton*>()) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect box = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        add(clipped(*b, b->text(), box, Qt::AlignCenter));
    }
    std::vector<const tollwick::knob::Knob*> knobs = {ui.volumeKnob, ui.voiceMixKnob};
    knobs.insert(knobs.end(), ui.soundKnobs.begin(), ui.soundKnobs.end());
    for (const tollwick::knob::Knob* knob : knobs) {
        const auto* caption = knob->findChild<tollwick::knob::TextItem*>("caption");
        if (caption == nullptr) {
            bad.push_back(knob->label.toStdString() + ": no caption");
            continue;
        }
        add(clipped(*caption, caption->Text(), caption->rect(), Qt::AlignCenter));
    }
    return bad;
}

class ScopedLanguage {
public:
    explicit ScopedLanguage(const char* lang) {
        setenv("LANGUAGE", lang, 1);
        i18n::Init();
    }
    ~ScopedLanguage() {
        unsetenv("LANGUAGE");
        i18n::Init();
    }
};

// Callbacks with a patch selector that offers some of the longest names a player may see.
ui::Callbacks withPatches(ui::Callbacks cb = {}) {
    cb.patchNames = {"Init", "String Machine Choir", "Cathedral Choir"};
    cb.onPatchPicked = [](int) {};
    return cb;
}

// Callbacks with the row of small knobs for every row the table has, and Freeze and Hold.
ui::Callbacks withRow(ui::Callbacks cb = {}) {
    for (std::string_view id : ui::PanelKnobIds)
        for (const params::Parameter* p : params::All)
            if (p->id == id)
                cb.soundKnobs.push_back({p, p->def});
    if (!cb.onFreezeChanged)
        cb.onFreezeChanged = [](bool) {};
    return cb;
}

TEST(Panel, EveryCaptionLabelAndButtonTextIsFullyVisible) {
    const QFont original = QApplication::font();
    for (const char* lang : {"en", "es", "fr"}) {
        ScopedLanguage language(lang);
        for (int points : {7, 9, 12, 16}) {
            QFont f = original;
            f.setPointSize(points);
            QApplication::setFont(f);
            for (auto size : {Panel::Size::Instrument, Panel::Size::Minimum}) {
                Panel panel(withRow(withPatches()), size);
                // The panel shows twelve switch labels, three section labels, the fader's
                // caption and value, the octave, the patch's mark (shown here) and two buttons.
                ui::ShowModified(panel.ui, true);
                EXPECT_EQ(panel.window.findChildren<QLabel*>().size(), 19);
                EXPECT_GE(panel.ui.soundKnobs.size(), 4u) << "attack, release, formant, gate";
                EXPECT_EQ(clippedTexts(panel.window, panel.ui), std::vector<std::string>{})
                    << lang << " at " << points << " points, "
                    << (size == Panel::Size::Minimum ? "minimum" : "instrument") << " size";
            }
        }
    }
    QApplication::setFont(original);
}

// The octave buttons stand beside the keyboard as tall as it is.
TEST(Panel, OctaveButtonsSpanTheKeyboardsHeight) {
    Panel panel;
    const auto* piano = panel.ui.piano;
    for (const auto* b : panel.window.findChildren<QPushButton*>()) {
        const QRect r(b->mapTo(&panel.window, QPoint(0, 0)), b->size());
        const QRect keys(piano->mapTo(&panel.window, QPoint(0, 0)), piano->size());
        EXPECT_EQ(r.top(), keys.top()) << b->text().toStdString();
        EXPECT_EQ(r.height(), keys.height()) << b->text().toStdString();
    }
}

// Every control says what it does; the fader shows its name and value and turns with the wheel;
// the octave the keys start at shows and follows a shift.
TEST(Panel, ControlsHaveTooltipsTheFaderItsValueAndTheOctaveIsShown) {
    std::vector<double> gains;
    std::vector<int> octaves;
    ui::Callbacks cb;
    cb.onMicGainChanged = [&](double v) { gains.push_back(v); };
    cb.onOctaveChanged = [&](int o) { octaves.push_back(o); };
    Panel panel(withPatches(cb));
    const ui::AppUI& ui = panel.ui;
    const std::vector<QWidget*> controls = {ui.volumeKnob, ui.voiceMixKnob, ui.micGain, ui.micMeter,
                                            ui.devices,    ui.scope,        ui.piano,   ui.octave,
                                            ui.patches,    ui.patchMark};
    for (QWidget* w : controls)
        EXPECT_FALSE(w->toolTip().isEmpty()) << w->metaObject()->className();
    for (auto* b : panel.window.findChildren<QPushButton*>())
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->text().toStdString();
    for (auto* sw : panel.window.findChildren<ui::AnalogSwitch*>())
        EXPECT_FALSE(sw->toolTip().isEmpty()) << sw->name;

    EXPECT_EQ(ui.micGainValue->text(), "1.00");
    QWheelEvent wheel(QPointF(5, 50), QPointF(5, 50), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(ui.micGain, &wheel);
    EXPECT_EQ(ui.micGainValue->text(), "1.10");
    EXPECT_EQ(gains, std::vector<double>{1.1});

    EXPECT_EQ(ui.octave->text(), "Keys: C3\u2013B5");
    QTest::keyClick(&panel.window, Qt::Key_PageUp);
    EXPECT_EQ(ui.octave->text(), "Keys: C4\u2013B6");
    // A wider keyboard shows more octaves, and says so.
    panel.window.resize(panel.window.width() + 2 * tollwick::piano::PianoKeyboard::OctaveGrowWidth,
                        panel.window.height());
    QTest::qWait(20);
    EXPECT_EQ(ui.octave->text(), QString("Keys: C4\u2013B%1").arg(3 + ui.piano->NumOctaves()));
    EXPECT_GT(ui.piano->NumOctaves(), 3);
    EXPECT_EQ(octaves, std::vector<int>{5});
}

// Picks the row of the drop-down as a user does: opens its list and clicks the row.
void pick(QComboBox* combo, int row) {
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
}

TEST(Panel, APickReportsTheRowPicked) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<int> picks;
    };
    const Case cases[] = {
        {"two identical microphones", {"USB Mic", "USB Mic", "Line In"}, {1, 0, 1, 2}},
        {"a name that is not UTF-8", {"Mic \xff\xfe", "Mic \xfe\xff", "Mic"}, {1, 0, 2}},
        {"the selected row again", {"A", "B"}, {0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int> reports;
        ui::Callbacks cb;
        cb.deviceNames = c.names;
        cb.onDeviceChanged = [&](int i) { reports.push_back(i); };
        Panel panel(cb);
        auto* combo = panel.window.findChild<QComboBox*>();
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(reports, std::vector<int>{0}) << c.what << ": the first device at start";
        for (int row : c.picks)
            pick(combo, row);
        std::vector<int> want{0};
        want.insert(want.end(), c.picks.begin(), c.picks.end());
        EXPECT_EQ(reports, want) << c.what;
        EXPECT_EQ(combo->currentIndex(), c.picks.back()) << c.what;
    }
}

TEST(Panel, AListFilledAgainWhileOpenStillTakesReturn) {
    // The device list changes under an open drop-down when a device is plugged in or removed.
    struct Case {
        const char* what;
        std::vector<std::string> before;
        int highlight; // row highlighted with the arrow keys before the change; -1: none
        std::vector<std::string> after;
        int selected; // the row the owner selects in the new list
        int picked;   // the row that Return reports
    };
    const Case cases[] = {
        {"a device comes", {"A"}, -1, {"A", "B"}, 0, 0},
        {"the highlighted row moves", {"A", "B"}, 1, {"C", "A", "B"}, 1, 2},
        {"the highlighted row goes", {"A", "B"}, 1, {"A"}, 0, 0},
        {"nothing is selected", {"A"}, -1, {"B"}, -1, 0},
    };
    for (const Case& c : cases) {
        std::vector<int> reports;
        ui::Callbacks cb;
        cb.deviceNames = c.before;
        cb.onDeviceChanged = [&](int i) { reports.push_back(i); };
        Panel panel(cb);
        auto* combo = panel.window.findChild<QComboBox*>();
        ASSERT_NE(combo, nullptr);
        reports.clear();
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window())) << c.what;
        if (c.highlight >= 0)
            list->setCurrentIndex(list->model()->index(c.highlight, 0));
        ui::RefillChoices(combo, c.after, c.selected);
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_FALSE(list->isVisible()) << c.what;
        EXPECT_EQ(reports, std::vector<int>{c.picked}) << c.what;
        combo->hidePopup();
    }
}

} // namespace

namespace {

// A wheel notch up on `w`.
void turnUp(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() - 4.0);
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
}

// Each small knob shows its row's value and reports its own row.
TEST(PanelRow, EachKnobReportsItsOwnRow) {
    std::vector<std::pair<std::string, double>> sent;
    ui::Callbacks cb;
    cb.onSoundChanged = [&](const params::Parameter& p, double v) {
        sent.emplace_back(std::string(p.id), v);
    };
    cb = withRow(cb);
    Panel panel(cb);
    ASSERT_EQ(panel.ui.soundKnobs.size(), cb.soundKnobs.size());
    for (std::size_t i = 0; i < cb.soundKnobs.size(); ++i) {
        const params::Parameter& p = *cb.soundKnobs[i].param;
        tollwick::knob::Knob* knob = panel.ui.soundKnobs[i];
        EXPECT_EQ(knob->min, p.min) << p.id;
        EXPECT_EQ(knob->max, p.max) << p.id;
        EXPECT_EQ(knob->defaultValue, p.def) << p.id;
        EXPECT_EQ(knob->label, QString::fromStdString(i18n::T(p.msgid))) << p.id;
        sent.clear();
        turnUp(knob->findChild<QWidget*>("dial"));
        ASSERT_EQ(sent.size(), 1u) << p.id;
        EXPECT_EQ(sent[0].first, p.id);
        EXPECT_GT(sent[0].second, p.def == p.max ? p.min : p.def) << p.id;
    }
    ui::ShowSound(panel.ui, params::Gate, -30);
    const auto gate = std::find_if(cb.soundKnobs.begin(), cb.soundKnobs.end(),
                                   [](const ui::SoundKnob& k) { return k.param == &params::Gate; });
    ASSERT_NE(gate, cb.soundKnobs.end());
    EXPECT_EQ(panel.ui.soundKnobs[std::size_t(gate - cb.soundKnobs.begin())]->value, -30);
}

// Hold latches the notes that the piano plays: a second press ends one, Hold off ends the rest.
TEST(PanelRow, HoldLatchesPianoNotesUntilPlayedAgainOrSwitchedOff) {
    std::vector<std::string> events;
    ui::Callbacks cb;
    cb.onNoteOn = [&](std::uint8_t n) { events.push_back("on " + std::to_string(n)); };
    cb.onNoteOff = [&](std::uint8_t n) { events.push_back("off " + std::to_string(n)); };
    Panel panel(withRow(cb));
    auto* piano = panel.ui.piano;
    auto play = [piano](std::uint8_t note) {
        // The key's own centre, low enough to be a white key's or a black key's.
        for (float x = 1; x < float(piano->width()); x += 2)
            if (piano->NoteAtPos(x, 20) == note) {
                piano->MouseDown(QPointF(x, 20));
                piano->MouseUp();
                return;
            }
        ADD_FAILURE() << "no key for " << int(note);
    };
    play(48);
    EXPECT_EQ(events, (std::vector<std::string>{"on 48", "off 48"})) << "without Hold";
    events.clear();

    panel.ui.hold->Tapped();
    ASSERT_TRUE(panel.ui.hold->IsOn());
    play(48);
    play(52);
    QTest::keyPress(&panel.window, Qt::Key_T); // a letter key: the same latch
    QTest::keyRelease(&panel.window, Qt::Key_T);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "on 48");
    EXPECT_EQ(events[1], "on 52");
    const std::string letter = events[2].substr(3);
    play(52);
    EXPECT_EQ(events.back(), "off 52") << "played again";
    EXPECT_EQ(events.size(), 4u) << "its release sends nothing more";
    panel.ui.hold->Tapped();
    EXPECT_FALSE(panel.ui.hold->IsOn());
    std::vector<std::string> released(events.begin() + 4, events.end());
    std::sort(released.begin(), released.end());
    std::vector<std::string> want = {"off 48", "off " + letter};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(released, want) << "Hold off ends the latched notes";
    events.clear();
    play(48);
    EXPECT_EQ(events, (std::vector<std::string>{"on 48", "off 48"})) << "and latches no more";
}

// Freeze: a tap or the space bar, which a focused field that types keeps for itself.
TEST(PanelRow, FreezeFollowsItsSwitchAndTheSpaceBarButNotATypedSpace) {
    std::vector<bool> freeze;
    ui::Callbacks cb;
    cb.onFreezeChanged = [&](bool on) { freeze.push_back(on); };
    Panel panel(withRow(cb));
    panel.ui.freeze->Tapped();
    QTest::keyClick(&panel.window, Qt::Key_Space);
    EXPECT_EQ(freeze, (std::vector<bool>{true, false}));
    EXPECT_FALSE(panel.ui.freeze->IsOn());

    auto* entry = new QLineEdit(&panel.window);
    entry->show();
    entry->setFocus();
    QTest::keyClick(entry, Qt::Key_Space);
    EXPECT_EQ(entry->text(), " ");
    EXPECT_EQ(freeze.size(), 2u) << "the space went into the field";
    QTest::keyClick(&panel.window, Qt::Key_Space, Qt::NoModifier);
    EXPECT_EQ(freeze.size(), 3u);
}

// A panel without the row (the plugin's) has neither the switches nor the knobs.
TEST(PanelRow, WithoutItsCallbacksThereIsNoRow) {
    Panel panel;
    EXPECT_EQ(panel.ui.freeze, nullptr);
    EXPECT_EQ(panel.ui.hold, nullptr);
    EXPECT_TRUE(panel.ui.soundKnobs.empty());
    EXPECT_EQ(panel.window.findChildren<ui::AnalogSwitch*>().size(), 10u);
}

} // namespace
