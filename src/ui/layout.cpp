// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/layout.h"

#include "carrier/timbre_names.h"
#include "i18n/i18n.h"
#include "params/parameters.h"
#include "tollwick/knob/knob.h"
#include "tollwick/knob/value_text.h"
#include "tollwick/piano/piano.h"
#include "ui/switch.h"
#include "ui/vslider.h"
#include "ui/vumeter.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <set>
#include <utility>

namespace ui {
namespace {

QString tr(std::string_view msgid) {
    return QString::fromStdString(i18n::T(msgid));
}

// A border container: top and bottom at their minimum height across the full width, left and
// right at their minimum width between them, the centre takes the rest.
QWidget* border(QWidget* top, QWidget* left, QWidget* center, QWidget* right, QWidget* bottom) {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    if (top)
        grid->addWidget(top, 0, 0, 1, 3);
    for (auto [part, column] : {std::pair{left, 0}, {center, 1}, {right, 2}}) {
        if (!part)
            continue;
        // The sides span the whole height between top and bottom, even a button's, whose own
        // policy would keep it at its hint's height.
        if (column != 1 && !(part->sizePolicy().verticalPolicy() & QSizePolicy::GrowFlag))
            part->setSizePolicy(part->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
        grid->addWidget(part, 1, column);
    }
    if (bottom)
        grid->addWidget(bottom, 2, 0, 1, 3);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    return box;
}

// A horizontal box of widgets kept at their minimum widths; a null entry is a spacer that takes
// the free width. Without a spacer the parts stay together in the middle.
QWidget* hbox(std::initializer_list<QWidget*> parts) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    const bool spacer = std::find(parts.begin(), parts.end(), nullptr) != parts.end();
    if (!spacer)
        row->addStretch(1);
    for (QWidget* w : parts) {
        if (w) {
            w->setSizePolicy(QSizePolicy::Fixed, w->sizePolicy().verticalPolicy());
            row->addWidget(w);
        } else {
            row->addStretch(1);
        }
    }
    if (!spacer)
        row->addStretch(1);
    return box;
}

// Keeps a row at its own height in the middle of a taller cell, so that a switch stays just
// above its label however tall the window grows.
QWidget* middle(QWidget* row) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(row);
    column->addStretch(1);
    return box;
}

QLabel* leadingLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    return label;
}

QPushButton* button(const QString& text, std::function<void()> onTap) {
    auto* b = new QPushButton(text);
    b->setFocusPolicy(Qt::NoFocus);
    QObject::connect(b, &QPushButton::clicked, b, [onTap = std::move(onTap)] { onTap(); });
    return b;
}

// A closed drop-down would change the device on a wheel turn; only a pick from its list may.
class WheelBlocker : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Wheel; }
};

QComboBox* deviceSelect(const Callbacks& cb, int start) {
    auto* combo = new QComboBox;
    combo->setPlaceholderText(tr("(Select one)"));
    combo->setFocusPolicy(Qt::NoFocus);
    combo->installEventFilter(new WheelBlocker(combo));
    for (const auto& name : cb.deviceNames)
        combo->addItem(QString::fromStdString(name));
    // The picked row is the device: two devices may share a name, and a name that is not valid
    // UTF-8 does not survive the trip through the drop-down's text.
    // The owner may fill the list again later (another audio backend): the count is the list's.
    auto report = [onChanged = cb.onDeviceChanged, combo](int index) {
        if (index >= 0 && index < combo->count() && onChanged)
            onChanged(index);
    };
    QObject::connect(combo, &QComboBox::activated, combo, report);
    if (!cb.deviceNames.empty()) {
        if (start < 0 || start >= int(cb.deviceNames.size()))
            start = 0;
        combo->setCurrentIndex(start);
        report(start);
    }
    return combo;
}

// The patch selector: its name in a drop-down, the previous and next patches a tap away.
QWidget* patchSelect(AppUI& ui, const Callbacks& cb) {
    auto* combo = new QComboBox;
    combo->setObjectName("patches");
    combo->setFocusPolicy(Qt::NoFocus);
    combo->installEventFilter(new WheelBlocker(combo));
    for (const auto& name : cb.patchNames)
        combo->addItem(QString::fromStdString(name));
    auto pick = [onPicked = cb.onPatchPicked, combo](int index) {
        const int n = combo->count();
        if (n == 0)
            return;
        index = ((index % n) + n) % n;
        combo->setCurrentIndex(index);
        if (onPicked)
            onPicked(index);
    };
    QObject::connect(combo, &QComboBox::activated, combo, pick);
    combo->setToolTip(tr("The sound: a factory patch or one of your own"));
    ui.patches = combo;
    ui.patchMark = new QLabel;
    ui.patchMark->setObjectName("patchMark");
    ui.patchMark->setToolTip(tr("The sound has changed since the patch was picked"));
    // Its room is kept while it is empty: nothing moves when it appears.
    ui.patchMark->setMinimumWidth(ui.patchMark->fontMetrics().horizontalAdvance(tr("Modified")));
    QPushButton* previous = button("\u25C0", [combo, pick] { pick(combo->currentIndex() - 1); });
    previous->setToolTip(tr("The previous patch"));
    QPushButton* next = button("\u25B6", [combo, pick] { pick(combo->currentIndex() + 1); });
    next->setToolTip(tr("The next patch"));
    return hbox({leadingLabel(tr("Patch")), previous, combo, next, ui.patchMark, nullptr});
}

// A knob for `p`; its default (a double-click) is the table's, whatever it starts at.
tollwick::knob::Knob* newParameterKnob(const params::Parameter& p,
                                       std::function<void(double)> onChanged) {
    return tollwick::knob::NewKnob(tr(p.msgid), p.min, p.max, p.def, p.step, "%.2f",
                                   std::move(onChanged));
}

// What a control does, then how it is handled: a tooltip.
QString tip(std::string_view what, std::string_view how) {
    return tr(what) + "\n" + tr(how);
}

// A caption, the fader and its value in a column.
QWidget* faderColumn(QLabel* caption, VSlider* fader, QLabel* value) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (QLabel* label : {caption, value})
        label->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    column->addWidget(fader, 1, Qt::AlignHCenter);
    column->addWidget(value);
    return box;
}

// The keys' range as a player names notes (note 48 is C3): "C3–B5".
QString keyRange(int baseOctave, int octaves) {
    return QString("C%1\u2013B%2").arg(baseOctave - 1).arg(baseOctave - 2 + std::max(octaves, 1));
}

// Notes that Hold keeps sounding after their key is let go: played again, a latched note ends;
// Hold switched off ends them all.
struct Latch {
    bool on = false;
    std::set<std::uint8_t> held;
    std::set<std::uint8_t> ended; // ended by a press: its key's release is already sent
};

// Calls `onEvent` with each event of the object it watches; true swallows the event.
class EventHook : public QObject {
public:
    EventHook(QObject* parent, std::function<bool(QEvent*)> onEvent)
        : QObject(parent), onEvent(std::move(onEvent)) {}
    bool eventFilter(QObject*, QEvent* event) override { return onEvent(event); }

private:
    std::function<bool(QEvent*)> onEvent;
};

// A switch with its caption under it, as the presets' row shows theirs.
QWidget* switchColumn(AnalogSwitch* s, const QString& caption) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(s, 0, Qt::AlignHCenter);
    auto* label = new QLabel(caption);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return box;
}

// A small knob's dial, in units: the row fits the band between the scope and the presets.
constexpr double SmallDial = 16;

// The row of small knobs with Freeze and Hold before them, or null when the owner asks for
// neither.
QWidget* playRow(QWidget* window, AppUI& ui, const Callbacks& cb,
                 const std::shared_ptr<Latch>& latch) {
    if (!cb.onFreezeChanged && cb.soundKnobs.empty())
        return nullptr;
    std::vector<QWidget*> parts;
    if (cb.onFreezeChanged) {
        auto* freeze = NewAnalogSwitch("freeze", false, nullptr);
        freeze->setObjectName("freeze");
        freeze->SetOnTapped([freeze, onChanged = cb.onFreezeChanged] {
            freeze->SetOn(!freeze->IsOn());
            onChanged(freeze->IsOn());
        });
        freeze->setToolTip(tip("The bands hold the last vowel while the chord plays on",
                               "Tap it or press the space bar"));
        auto* hold = NewAnalogSwitch("hold", false, nullptr);
        hold->setObjectName("hold");
        hold->SetOnTapped([hold, latch, onOff = cb.onNoteOff] {
            hold->SetOn(!hold->IsOn());
            latch->on = hold->IsOn();
            if (latch->on)
                return;
            const std::set<std::uint8_t> held = std::exchange(latch->held, {});
            for (std::uint8_t n : held)
                if (onOff)
                    onOff(n);
        });
        hold->setToolTip(tr("Notes played on the keys sound on until played again"));
        ui.freeze = freeze;
        ui.hold = hold;
        parts.push_back(switchColumn(freeze, tr(params::Freeze.msgid)));
        parts.push_back(switchColumn(hold, tr("Hold")));
        // The space bar reaches the window only when no field that types took it.
        window->installEventFilter(new EventHook(window, [freeze](QEvent* event) {
            if (event->type() != QEvent::KeyPress)
                return false;
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
                return false;
            if (!key->isAutoRepeat())
                freeze->Tapped();
            return true;
        }));
    }
    for (const SoundKnob& k : cb.soundKnobs) {
        const params::Parameter& p = *k.param;
        auto* knob = tollwick::knob::NewKnob(tr(p.msgid), p.min, p.max, p.def, p.step,
                                             p.step < 1 ? "%.1f" : "%.0f",
                                             [&p, onChanged = cb.onSoundChanged](double v) {
                                                 if (onChanged)
                                                     onChanged(p, v);
                                             });
        knob->dialSize = SmallDial;
        knob->setObjectName(QString::fromUtf8(p.id.data(), qsizetype(p.id.size())));
        knob->SetValue(k.value);
        knob->setToolTip(tr(p.help));
        ui.soundKnobs.push_back(knob);
        parts.push_back(knob);
    }
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : parts)
        row->addWidget(w);
    row->addStretch(1);
    return box;
}

} // namespace

void ShowSound(const AppUI& ui, const params::Parameter& p, double value) {
    for (tollwick::knob::Knob* knob : ui.soundKnobs)
        if (knob->objectName() == QString::fromUtf8(p.id.data(), qsizetype(p.id.size())))
            knob->SetValue(value);
}

void ShowModified(const AppUI& ui, bool modified) {
    if (ui.patchMark)
        ui.patchMark->setText(modified ? tr("Modified") : QString());
}

AppUI BuildMainUI(QWidget* window, std::shared_ptr<tollwick::scope::DataSource> dataSource,
                  Callbacks cb, const PanelValues& start) {
    const PanelValues defaults;
    AppUI ui;
    ui.scope = tollwick::scope::NewScope(std::move(dataSource));
    // The knob's default (a double-click) stays the panel's own; only its first value moves.
    ui.volumeKnob = newParameterKnob(params::Volume, cb.onVolumeChanged);
    ui.volumeKnob->SetValue(start.volume);
    ui.voiceMixKnob = newParameterKnob(params::VoiceMix, cb.onVoiceMixChanged);
    ui.voiceMixKnob->SetValue(start.voiceMix);

    const std::vector<std::string> ids = carrier::PresetNames();
    std::vector<std::string> shown;
    for (const carrier::TimbreName& t : carrier::TimbreNames)
        shown.push_back(i18n::T(t.msgid));
    std::vector<std::string> startOn;
    for (const std::string& id : ids)
        if (std::find(start.presets.begin(), start.presets.end(), id) != start.presets.end())
            startOn.push_back(id);
    if (startOn.empty())
        startOn = defaults.presets;
    std::vector<std::string> bandNames;
    for (int n : params::BandCounts)
        bandNames.push_back(std::to_string(n));
    const std::string startBand =
        std::find(bandNames.begin(), bandNames.end(), start.bands) != bandNames.end()
            ? start.bands
            : defaults.bands;
    ui.presetGroup = NewAnalogSwitchGroupMulti(ids, startOn, cb.onPresetsChanged, window, shown);
    ui.bandGroup = NewAnalogSwitchGroup(bandNames, startBand, cb.onBandsChanged, window);

    auto latch = std::make_shared<Latch>();
    auto noteOn = [latch, on = cb.onNoteOn, off = cb.onNoteOff](std::uint8_t n) {
        if (latch->on && latch->held.erase(n)) {
            latch->ended.insert(n);
            if (off)
                off(n);
            return;
        }
        if (latch->on)
            latch->held.insert(n);
        if (on)
            on(n);
    };
    auto noteOff = [latch, off = cb.onNoteOff](std::uint8_t n) {
        if (latch->ended.erase(n) || latch->held.contains(n))
            return;
        if (off)
            off(n);
    };
    ui.piano = tollwick::piano::NewPianoKeyboard(3, start.baseOctave, noteOn, noteOff);
    ui.piano->SetKeyLayout(start.keyLayout == 1 ? tollwick::piano::KeyLayout::MusicalTyping
                                                : tollwick::piano::KeyLayout::Zigzag);
    ui.micMeter = NewVUMeter(cb.micLevel);
    QComboBox* devices = deviceSelect(cb, start.device);
    ui.devices = devices;
    const params::Parameter& g = params::MicGain;
    auto* gainValue = new QLabel;
    gainValue->setObjectName("micGainValue");
    const auto showGain = [gainValue](double v) {
        gainValue->setText(QString::fromStdString(tollwick::knob::FormatValue("%.2f", v)));
    };
    VSlider* gain = NewVSlider(g.min, g.max, std::clamp(start.micGain, g.min, g.max),
                               [showGain, onChanged = cb.onMicGainChanged](double v) {
                                   showGain(v);
                                   if (onChanged)
                                       onChanged(v);
                               });
    gain->step = g.step;
    showGain(gain->value);
    ui.micGain = gain;
    ui.micGainValue = gainValue;

    // Every control says what it does and how it is handled.
    const char* knobHow =
        "Drag or turn the wheel (Shift: finer); double-click resets, triple-click types a value";
    ui.volumeKnob->setToolTip(tip("The volume of what you hear", knobHow));
    ui.voiceMixKnob->setToolTip(
        tip("From the plain carrier (0) to the carrier shaped by your voice (1)", knobHow));
    gain->setToolTip(tip("The microphone's gain", "Drag or turn the wheel (Shift: finer)"));
    ui.micMeter->setToolTip(
        tr("The microphone's level in dB; the light at the top shows clipping"));
    devices->setToolTip(tr("The microphone the voice comes from"));
    ui.scope->setToolTip(tr("What you hear; click to show the notes that sound instead"));
    ui.piano->setToolTip(tr("Play with the mouse or with the two rows of letter keys; Settings, "
                            "Audio and MIDI lays the keys out"));
    std::vector<QString> presetTips(ids.size(), tr("A carrier timbre: switch it on or off"));
    ui.presetGroup->SetToolTips(presetTips,
                                tr("One timbre always sounds: switch another on first"));
    ui.bandGroup->SetToolTips(
        std::vector<QString>(bandNames.size(), tr("Vocoder bands: more bands, clearer words")));

    QWidget* mic =
        border(nullptr, nullptr,
               hbox({faderColumn(new QLabel(tr(g.msgid)), gain, gainValue), ui.micMeter}), nullptr,
               devices);
    QWidget* upper =
        border(nullptr, mic, ui.scope, hbox({ui.volumeKnob, ui.voiceMixKnob}), nullptr);
    QWidget* presets = border(nullptr, leadingLabel(tr("Presets")),
                              middle(ui.presetGroup->NewRow()), nullptr, nullptr);
    QWidget* bands = border(nullptr, leadingLabel(tr("Bands")), middle(ui.bandGroup->NewRow()),
                            nullptr, nullptr);
    // The octave the keys start at, as the player names notes: note 48 is C3.
    auto* octave = new QLabel;
    octave->setObjectName("octave");
    octave->setToolTip(tr("Page Down and Page Up, or the buttons beside the keys, move it"));
    ui.octave = octave;
    auto* piano = ui.piano;
    const auto showOctave = [octave, piano](int base) {
        octave->setText(tr("Keys: %1").arg(keyRange(base, piano->NumOctaves())));
    };
    showOctave(ui.piano->BaseOctave());
    // A panel whose owner has no patches (the plugin's: its host keeps them) shows no selector.
    QWidget* top = cb.onPatchPicked ? patchSelect(ui, cb) : nullptr;
    if (QWidget* row = playRow(window, ui, cb, latch)) {
        auto* both = new QWidget;
        auto* column = new QVBoxLayout(both);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (top)
            column->addWidget(top);
        column->addWidget(row);
        top = both;
    }
    QWidget* switches = border(
        top, nullptr, hbox({presets, nullptr, middle(octave), nullptr, bands}), nullptr, nullptr);
    // The range follows the keyboard's width too.
    piano->installEventFilter(new EventHook(piano, [showOctave, piano](QEvent* event) {
        if (event->type() == QEvent::Resize)
            showOctave(piano->BaseOctave());
        return false;
    }));
    piano->SetOnOctaveChanged([showOctave, onChanged = cb.onOctaveChanged](int base) {
        showOctave(base);
        if (onChanged)
            onChanged(base);
    });
    QPushButton* down = button("<", [piano] { piano->OctaveDown(); });
    down->setToolTip(tr("An octave down (Page Down)"));
    QPushButton* up = button(">", [piano] { piano->OctaveUp(); });
    up->setToolTip(tr("An octave up (Page Up)"));
    QWidget* keys = border(nullptr, down, ui.piano, up, nullptr);
    QWidget* content = border(upper, nullptr, switches, nullptr, keys);

    auto* windowLayout = new QVBoxLayout(window);
    windowLayout->addWidget(content);
    ui.piano->SetupKeyboardInput(window);
    return ui;
}

void RefillChoices(QComboBox* combo, const std::vector<std::string>& names, int index,
                   const QString& first) {
    if (!combo)
        return;
    QAbstractItemView* list = combo->view();
    const bool open = list->isVisible();
    const QString highlighted = open ? list->currentIndex().data().toString() : QString();
    const QSignalBlocker quiet(combo);
    combo->clear();
    if (!first.isEmpty())
        combo->addItem(first);
    for (const auto& n : names)
        combo->addItem(QString::fromStdString(n));
    combo->setCurrentIndex(index);
    // Emptying the list took its highlight; without one, an open list ignores Return.
    if (open && combo->count() > 0) {
        int row = highlighted.isEmpty() ? -1 : combo->findText(highlighted);
        if (row < 0)
            row = std::max(combo->currentIndex(), 0);
        list->setCurrentIndex(combo->model()->index(row, combo->modelColumn()));
    }
}

} // namespace ui
