// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/audio_dialog.h"

#include "app/options.h"
#include "engine/sound_changes.h"
#include "i18n/i18n.h"
#include "ui/layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace app {
namespace {

// Builds the dialog on demand, sends each pick out through the matching action, and takes the
// program's state back in through the Show methods. Combo boxes report through activated, which a
// user's pick emits and a row set from code does not, so showing a state there sends nothing back.
// The sound fields report every change of value, whoever made it; the Clarity button relies on
// that, and ShowSound has to silence it. Closing the dialog deletes it with its widgets, and the
// QPointer members then read null until the next Open builds a new one.
QString tr(std::string_view msgid) {
    return QString::fromStdString(i18n::T(msgid));
}

// A parameter's identifier as a field's object name.
QString idOf(const params::Parameter& p) {
    // The view need not end in a null character, so its length is passed along.
    return QString::fromUtf8(p.id.data(), qsizetype(p.id.size()));
}

// A dialog row: a field with a label beside it that says what the field's choice gives.
QWidget* withLabel(QWidget* field, QLabel* label) {
    // The layout makes field and label children of the row, and the row gets its own parent when
    // the caller adds it to the form.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(field);
    line->addWidget(label);
    return row;
}

// A backend's or MIDI system's name as the dialog shows it: the words translated, the systems'
// own names as they are.
QString choiceText(std::string_view name) {
    for (std::string_view word : {"default", "auto", "none"})
        if (name == word)
            return tr(name);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

} // namespace

AudioDialog::AudioDialog(QWidget* parent, AudioDialogActions actions)
    : parent(parent), actions(std::move(actions)) {}

QDialog* AudioDialog::Open(const AudioOptions& options, const DeviceSupervisor& devices,
                           AudioDialogState state) {
    // An open dialog is only raised: the arguments are not looked at, since the Show methods keep
    // it up to date.
    if (dialog) {
        dialog->raise();
        return dialog;
    }
    dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Audio and MIDI"));
    auto* form = new QFormLayout(dialog);

    auto* backend = new QComboBox;
    backend->setObjectName("backend");
    // Each row shows its name in the player's language and carries the one --audio takes.
    for (const char* name : {"default", "jack", "pulseaudio", "alsa"})
        backend->addItem(choiceText(name), QString(name));
    // Finds the row by the backend list its name stands for. When no row matches, the first one
    // stays selected, as a combo box selects the first item it is given.
    for (int i = 0; i < backend->count(); ++i)
        if (BackendsNamed(backend->itemData(i).toString().toStdString()) == options.backends)
            backend->setCurrentIndex(i);
    QObject::connect(backend, &QComboBox::activated, [this, backend](int i) {
        actions.useBackend(backend->itemData(i).toString().toStdString());
    });
    backendStatus = new QLabel;
    backendStatus->setObjectName("backendStatus");
    // Needs backendStatus to be set already, since it returns without writing when the label is
    // null.
    ShowBackendState(options, devices.BackendMissing());
    form->addRow(tr("Audio backend"), withLabel(backend, backendStatus));

    output = new QComboBox;
    output->setObjectName("output");
    ui::RefillChoices(output, devices.OutputNames(), devices.OutputAt(), tr("Default output"));
    // Row 0 is the default output and the devices follow, so row 0 sends -1 and row 1 sends device
    // 0.
    QObject::connect(output, &QComboBox::activated, [this](int i) { actions.useOutput(i - 1); });
    form->addRow(tr("Output device"), output);

    mic = new QComboBox;
    mic->setObjectName("microphone");
    for (const auto& n : devices.DeviceNames())
        mic->addItem(QString::fromStdString(n));
    mic->setCurrentIndex(state.micAt);
    // This list has no default row, so the row number is the device's index as it stands.
    QObject::connect(mic, &QComboBox::activated, [this](int i) { actions.useMic(i); });
    form->addRow(tr("Microphone"), mic);

    auto* buffer = new QComboBox;
    buffer->setObjectName("buffer");
    buffer->addItem(tr("Safe (4096 frames ahead)"), 0);
    // Each row is twice the one before, 256 then 512, and carries its frame count as data, so the
    // handler never parses the text shown.
    for (std::uint32_t n = audio::MinBufferFrames; n <= audio::MaxBufferFrames; n *= 2)
        buffer->addItem(QString::number(n), n);
    // findData gives -1 for a size that has no row; max turns that into row 0, the safe setting.
    buffer->setCurrentIndex(std::max(0, buffer->findData(options.bufferFrames)));
    QObject::connect(buffer, &QComboBox::activated,
                     [this, buffer](int i) { actions.useBuffer(buffer->itemData(i).toUInt()); });
    latency = new QLabel;
    latency->setObjectName("latency");
    ShowLatency(devices.RenderFrames());
    form->addRow(tr("Buffer size"), withLabel(buffer, latency));

    auto* midiChoice = new QComboBox;
    midiChoice->setObjectName("midi");
    const std::pair<midi::System, const char*> systems[] = {{midi::System::Auto, "auto"},
                                                            {midi::System::Alsa, "alsa"},
                                                            {midi::System::Jack, "jack"},
                                                            {midi::System::None, "none"}};
    for (const auto& [system, name] : systems) {
        midiChoice->addItem(choiceText(name), QString(name));
        // The row was added just above, so it is the last one.
        if (system == options.midi)
            midiChoice->setCurrentIndex(midiChoice->count() - 1);
    }
    QObject::connect(midiChoice, &QComboBox::activated, [this, midiChoice](int i) {
        actions.useMidi(midiChoice->itemData(i).toString().toStdString());
    });
    form->addRow(tr("MIDI input"), midiChoice);

    auto* keyLayout = new QComboBox;
    keyLayout->setObjectName(idOf(params::KeyLayout));
    keyLayout->addItem(tr("Alternating rows"));
    keyLayout->setItemData(0, tr("Home row and the row above alternate, semitone by semitone"),
                           Qt::ToolTipRole);
    keyLayout->addItem(tr("Musical typing"));
    keyLayout->setItemData(1, tr("Home row the white keys, the row above the black keys"),
                           Qt::ToolTipRole);
    // The row number itself is what useKeyLayout receives, so the order of the two rows is part of
    // the meaning: row 1 must stay musical typing. Any other stored value shows row 0.
    keyLayout->setCurrentIndex(state.keyLayout == 1 ? 1 : 0);
    QObject::connect(keyLayout, &QComboBox::activated, [this](int i) { actions.useKeyLayout(i); });
    form->addRow(tr(params::KeyLayout.msgid), keyLayout);
    addSoundFields(form, options.sound);

    auto* buttons = new QDialogButtonBox;
    QPushButton* close = buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName("close");
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    form->addRow(buttons);

    // Letter keys keep playing while the dialog is open: none of its fields takes the keyboard.
    for (auto* w : dialog->findChildren<QWidget*>())
        w->setFocusPolicy(Qt::NoFocus);
    // Returns at once, without waiting for the dialog to close, so the caller gets a dialog that
    // is still open.
    dialog->show();
    return dialog;
}

// Makes one field for each entry of SoundFields, with the widget chosen by the parameter's kind,
// and the Clarity button below them. An entry added to the table gets its field here without
// further code.
void AudioDialog::addSoundFields(QFormLayout* form, const engine::SoundOptions& now) {
    auto* group = new QGroupBox(tr("Sound"));
    auto* fields = new QFormLayout(group);
    using engine::SoundOptions;
    std::vector<std::function<void(const SoundOptions&)>> show; // what Clarity sets
    for (const engine::SoundField& f : engine::SoundFields) {
        const params::Parameter& p = *f.param;
        // Since f is a reference, this captures the table's entry and not a loop variable. The
        // handlers run long after the loop has ended, so the table must stay in place while the
        // dialog lives.
        auto change = [this, &f](double v) {
            // The inner lambda refers to v on this call's stack, so changeSound has to run it
            // before returning and must not keep it.
            actions.changeSound([&](SoundOptions& o) { f.set(o, v); });
        };
        QWidget* field = nullptr;
        if (p.kind == params::Kind::Enumeration && p.labels.size() == 2) {
            // Two words are one switch: checked is the second.
            auto* box = new QCheckBox;
            // Set before the signal is connected, here and in the two cases below, so that opening
            // the dialog reports no change.
            box->setChecked(f.get(now) != 0);
            QObject::connect(box, &QCheckBox::toggled, [change](bool on) { change(on ? 1 : 0); });
            show.push_back([box, &f](const SoundOptions& o) { box->setChecked(f.get(o) != 0); });
            field = box;
        } else if (p.Discrete()) {
            auto* box = new QSpinBox;
            box->setLocale(QLocale::c());
            box->setRange(int(p.min), int(p.max));
            box->setValue(int(f.get(now)));
            QObject::connect(box, &QSpinBox::valueChanged, [change](int n) { change(n); });
            show.push_back([box, &f](const SoundOptions& o) { box->setValue(int(f.get(o))); });
            field = box;
        } else {
            auto* box = new QDoubleSpinBox;
            // A step of 0.05 shows two decimals, 0.5 one and 1 none. Set before the range and the
            // value, because the box rounds both to its decimals.
            box->setDecimals(p.step < 0.1 ? 2 : p.step < 1 ? 1 : 0);
            // A point, as every other number of the program shows it, whatever the locale.
            box->setLocale(QLocale::c());
            box->setRange(p.min, p.max);
            box->setSingleStep(p.step);
            if (!p.unit.empty())
                box->setSuffix(" " + tr(p.unit));
            box->setValue(f.get(now));
            QObject::connect(box, &QDoubleSpinBox::valueChanged, change);
            show.push_back([box, &f](const SoundOptions& o) { box->setValue(f.get(o)); });
            field = box;
        }
        // ShowSound finds the field again by this name, so both must build it from the parameter's
        // id.
        field->setObjectName(idOf(p));
        fields->addRow(tr(p.msgid), field);
    }
    // The recommended set, field by field, so that each field shows what plays.
    auto* clarity = new QPushButton(tr(params::Clarity.msgid));
    clarity->setObjectName(idOf(params::Clarity));
    // The list is captured by copy, as the local one is gone when the button is clicked. Signals
    // stay on here: each field that changes reports its own new value through changeSound, and a
    // field that already shows the recommended value reports nothing.
    QObject::connect(clarity, &QPushButton::clicked, [show] {
        for (const auto& set : show)
            set(SoundOptions::Clarity());
    });
    fields->addRow(clarity);
    form->addRow(group);
}

QDialog* AudioDialog::Current() const {
    return dialog;
}

void AudioDialog::ShowLists(const DeviceSupervisor& devices, int micAt) {
    if (output)
        ui::RefillChoices(output, devices.OutputNames(), devices.OutputAt(), tr("Default output"));
    ui::RefillChoices(mic, devices.DeviceNames(), micAt);
}

void AudioDialog::ShowMic(int index) {
    // Does not call useMic, as activated is not emitted, so a pick made elsewhere can be shown
    // here without going round in a circle.
    if (mic && mic->currentIndex() != index)
        mic->setCurrentIndex(index);
}

void AudioDialog::ShowLatency(std::uint32_t renderFrames) {
    if (!latency)
        return;
    // With 0 the delay is two of the reader's blocks instead of the device's.
    const std::uint32_t frames = renderFrames ? renderFrames : 2 * audio::AudioReader::BlockSamples;
    // 256 frames at 44100 Hz give 5.8 ms. A plain %1 formats in the C locale, so the number keeps
    // its point in every language.
    latency->setText(QString("%1 ms").arg(frames * 1000.0 / double(params::SampleRate), 0, 'f', 1));
}

void AudioDialog::ShowBackendState(const AudioOptions& options, bool missing) {
    if (!backendStatus)
        return;
    QString text;
    // Only a list of JACK alone gets the hints about JACK; any other list gets the general
    // message. When nothing is missing the text stays empty, which clears an earlier message.
    if (missing && options.backends != std::vector{ma_backend_jack})
        text = tr("This sound system is not running");
    else if (missing)
        text = audio::PipeWireRunning() ? tr("PipeWire is running: start Brimvale with pw-jack")
                                        : tr("No JACK server is running");
    backendStatus->setText(text);
}

void AudioDialog::ShowSound(const engine::SoundOptions& now) {
    if (!dialog)
        return;
    for (const engine::SoundField& f : engine::SoundFields) {
        // The same name that addSoundFields gave the field, for each entry of the same table.
        const QString id = QString::fromUtf8(f.param->id.data(), qsizetype(f.param->id.size()));
        QWidget* field = dialog->findChild<QWidget*>(id);
        // Shown only: a field's own report would round the value to its decimals.
        const QSignalBlocker quiet(field);
        // The widget's class tells which of the three cases in addSoundFields made it, so a new
        // kind of field there needs a branch here too. The signals stay blocked until the end of
        // this pass of the loop; otherwise setting the value would go out through changeSound as
        // if the user had made it.
        if (auto* box = qobject_cast<QCheckBox*>(field))
            box->setChecked(f.get(now) != 0);
        else if (auto* spin = qobject_cast<QSpinBox*>(field))
            spin->setValue(int(f.get(now)));
        else if (auto* number = qobject_cast<QDoubleSpinBox*>(field))
            number->setValue(f.get(now));
    }
}

} // namespace app
