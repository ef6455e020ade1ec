// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/instrument.h"

#include "app/metadata.h"
#include "app/options.h"
#include "app/patch_control.h"
#include "app/scope_data_source.h"
#include "engine/sound_changes.h"
#include "i18n/i18n.h"
#include "patch/sound.h"
#include "tollwick/piano/piano.h"
#include "ui/vumeter.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>
#include <utility>

namespace app {
namespace {

constexpr double SampleRate = params::SampleRate;
constexpr std::uint8_t PanelVelocity = 100;

// Calls `onEvent` with each event of the object it watches.
class EventWatch : public QObject {
public:
    explicit EventWatch(std::function<void(QEvent::Type)> onEvent) : onEvent(std::move(onEvent)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        onEvent(event->type());
        return false;
    }

private:
    std::function<void(QEvent::Type)> onEvent;
};

// A burst of changes (a knob's drag) is written once, this long after its last change.
constexpr int SaveDelayMs = 250;
// How often a take's writer is looked at for a failure or lost samples.
constexpr int RecordWatchMs = 250;
// How often the devices are listed again, and their health looked at.
constexpr std::chrono::milliseconds DeviceWatchInterval{1000};
constexpr int HealthCheckMs = 250;
// A device whose callback has not run for this long has stopped: at every buffer size the
// callback runs many times a second.
constexpr std::chrono::milliseconds StallLimit{1000};
// A reopened output that has not played yet is given this long before the next try.
constexpr std::chrono::milliseconds OutputRetry{500};
// A reopened output that has played this long without a stop is back.
constexpr std::chrono::milliseconds OutputSteady{500};
// A backend whose server is away is looked for again this often, quietly.
constexpr std::chrono::milliseconds BackendRetry{3000};

// A parameter's identifier as a field's object name.
QString idOf(const params::Parameter& p) {
    return QString::fromUtf8(p.id.data(), qsizetype(p.id.size()));
}

// A dialog row: a field with a label beside it that says what the field's choice gives.
QWidget* withLabel(QWidget* field, QLabel* label) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(field);
    line->addWidget(label);
    return row;
}

QString tr(std::string_view msgid) {
    return QString::fromStdString(i18n::T(msgid));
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

int BandCount(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    int n = 0;
    auto [p, ec] = std::from_chars(begin, end, n);
    return ec == std::errc() && p == end && begin != end ? n : int(params::Bands.def);
}

std::shared_ptr<audio::MicCapture> CaptureOf(std::shared_ptr<audio::Microphone> mic) {
    return std::dynamic_pointer_cast<audio::MicCapture>(std::move(mic));
}

Instrument::Instrument(QWidget* window, AudioOptions opts, std::optional<Memory> mem)
    : options(std::move(opts)), core(std::make_shared<engine::VocoderCore>()),
      memory(std::move(mem)), window(window) {
    if (memory) {
        saveTimer = std::make_unique<QTimer>();
        saveTimer->setSingleShot(true);
        saveTimer->setInterval(SaveDelayMs);
        QObject::connect(saveTimer.get(), &QTimer::timeout, [this] { SaveNow(); });
    }
    core->Prepare(SampleRate, MaxBlock, engine::VocoderCore::PanelBandCounts,
                  int(params::Bands.def), options.sound);
    source = std::make_shared<sound::LiveSource>(core, MaxBlock);
    audio::ConnectJackPorts(options.connectJack);
    if (auto ctx = audio::InitAudio(options.backends, audio::JackMicClientName))
        context = *ctx;
    probeJack();
    audio::DeviceLists lists;
    if (auto listed = audio::ListDevices(context))
        lists = std::move(*listed);
    devices = lists.inputs;
    deviceNames = audio::NamesOf(devices);
    outputs = lists.outputs;
    outputNames = audio::NamesOf(outputs);
    ui::PanelValues start = memory ? memory->settings.panel : ui::PanelValues{};
    start.device = 0;
    if (memory && !memory->settings.micName.empty()) {
        const Settings& s = memory->settings;
        if (auto found = audio::FindDevice(deviceNames, {s.micName, s.micPosition}))
            start.device = *found;
        else
            std::cerr << "brimvale: the remembered microphone '" << s.micName
                      << "' is absent; using the default capture device\n";
    }
    micChoice = audio::ChoiceAt(deviceNames, start.device);
    if (memory && !memory->settings.output.name.empty()) {
        // Kept even when absent: the device is used once it appears.
        outputChoice = memory->settings.output;
        if (!audio::FindDevice(outputNames, outputChoice))
            std::cerr << "brimvale: the remembered output device '" << outputChoice.name
                      << "' is absent; using the default output\n";
    }
    if (context && !devices.empty()) {
        if (auto mic = audio::NewMicCaptureDevice(context, devices[std::size_t(start.device)].id,
                                                  capturePeriod())) {
            source->SetMic(*mic);
            openedAtStart = start.device;
        } else {
            showMicState(mic.error().message);
        }
    }
    auto clamp = [](double v, const params::Parameter& p) { return std::clamp(v, p.min, p.max); };
    core->SetVolume(clamp(start.volume, params::Volume));
    core->SetVoiceMix(clamp(start.voiceMix, params::VoiceMix));
    core->SetMicGain(clamp(start.micGain, params::MicGain));

    patches = std::make_unique<PatchControl>(*this, PatchFolder(),
                                             memory ? memory->settings.patch : std::string());
    ui = ui::BuildMainUI(window, std::make_shared<ScopeDataSource>(core, source),
                         patches->Panel(PanelCallbacks()), start);
    openedAtStart = -1;
    buildMenu();
    patches->Show();

    openOutput();
    openMidi();
    startDeviceWatch();

    const QSize min = window->layout() ? window->layout()->minimumSize() : window->minimumSize();
    window->resize(std::max(min.width(), 800), std::max(min.height(), 500));

    if (memory) {
        const std::string& geometry = memory->settings.geometry;
        if (!geometry.empty() && !window->restoreGeometry(QByteArray::fromStdString(geometry))) {
            // Qt refuses a geometry saved on a screen of another size, as after a change of scale
            // factor: the size is then kept in proportion to the screen.
            const QScreen* screen = window->screen();
            const auto size = ScaledWindowSize(geometry, screen ? screen->geometry().width() : 0);
            if (size) {
                const QSize room = screen->availableGeometry().size();
                window->resize(
                    std::clamp(size->width, min.width(), std::max(min.width(), room.width())),
                    std::clamp(size->height, min.height(), std::max(min.height(), room.height())));
            } else {
                std::cerr << "brimvale: the remembered window geometry is damaged; using the "
                             "default size\n";
                memory->settings.geometry.clear();
            }
        }
        geometryWatch = std::make_unique<EventWatch>([this](QEvent::Type type) {
            if (type == QEvent::Resize || type == QEvent::Move)
                remember([this](Settings& s) {
                    s.geometry = this->window->saveGeometry().toStdString();
                });
        });
        window->installEventFilter(geometryWatch.get());
    }
}

void Instrument::openOutput() {
    // The old stream is closed, its device stopped and its player joined, before a new one opens:
    // no pull reaches a closed stream.
    if (output)
        output->Close();
    output.reset();
    // The devices were listed on the context's backend; miniaudio's default order could settle on
    // another one while a sound server restarts.
    std::vector<ma_backend> backends = options.backends;
    if (backends.empty() && context)
        backends = {context->backend};
    std::optional<audio::DeviceID> chosen;
    if (auto at = audio::FindDevice(outputNames, outputChoice); at && !outputChoice.name.empty())
        chosen = outputs[std::size_t(*at)].id;
    outputOnChoice = false;
    for (const bool onChoice : {true, false}) {
        if (onChoice && !chosen)
            continue;
        auto out = audio::NewOutputStream(source, backends, RenderFrames(),
                                          onChoice ? chosen : std::nullopt);
        if (out && (*out)->Play()) {
            output = std::move(*out);
            outputOnChoice = onChoice;
            break;
        }
    }
    outputOpened = std::chrono::steady_clock::now();
    outputAlive = outputOpened;
    outputCallbacks = -1;
    outputReroutes = output ? output->Reroutes() : 0;
}

void Instrument::useOutput(int index) {
    if (shutDown)
        return;
    outputChoice = audio::ChoiceAt(outputNames, index);
    remember([this](Settings& s) { s.output = outputChoice; });
    openOutput();
}

void Instrument::startDeviceWatch() {
    if (!context && !backendMissing)
        return;
    // The health check may be what calls here (a backend that came back): it stays.
    if (!healthTimer) {
        healthTimer = std::make_unique<QTimer>();
        healthTimer->setInterval(HealthCheckMs);
        QObject::connect(healthTimer.get(), &QTimer::timeout, [this] { checkDevices(); });
        healthTimer->start();
    }
    if (!context)
        return;
    watchContext = std::make_unique<QObject>();
    audio::DeviceLists now{devices, outputs};
    deviceWatch = std::make_unique<audio::DeviceWatch>(
        audio::ListerFor(context->backend), now, DeviceWatchInterval,
        [this, to = watchContext.get()](const std::optional<audio::DeviceLists>& lists) {
            QMetaObject::invokeMethod(
                to, [this, lists] { refreshDevices(lists); }, Qt::QueuedConnection);
        });
}

void Instrument::refreshDevices(const std::optional<audio::DeviceLists>& lists) {
    // While the devices cannot be listed (a sound server away) the last lists stay shown.
    if (shutDown || !lists)
        return;
    // A device plugged in or removed may be the one that would not open: try it again soon.
    if (audio::NamesOf(lists->inputs) != deviceNames ||
        audio::NamesOf(lists->outputs) != outputNames)
        micRetry = MicRetryFirst;
    outputs = lists->outputs;
    outputNames = audio::NamesOf(outputs);
    if (dialogOutput) {
        const auto at = audio::FindDevice(outputNames, outputChoice);
        ui::RefillChoices(dialogOutput, outputNames,
                          outputChoice.name.empty() ? 0 : (at ? *at + 1 : -1),
                          tr("Default output"));
    }
    // The chosen output is back while a fallback plays: return to it.
    if (!outputChoice.name.empty() && !outputOnChoice && (output || outputLost) &&
        audio::FindDevice(outputNames, outputChoice))
        openOutput();

    devices = lists->inputs;
    deviceNames = audio::NamesOf(devices);
    const int at = audio::FindDevice(deviceNames, micChoice).value_or(-1);
    ui::RefillChoices(ui.devices, deviceNames, at);
    ui::RefillChoices(dialogMic, deviceNames, at);
    // A microphone that went away is reopened by the next health check once it is listed.
}

void Instrument::checkDevices() {
    if (shutDown)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (backendMissing) {
        // No output can open while the backend's server is away: look for the server instead.
        if (now - backendTried >= BackendRetry) {
            backendTried = now;
            if (audio::InitAudio(options.backends))
                startBackend();
        }
        return;
    }
    if (output && output->Callbacks() != outputCallbacks) {
        outputCallbacks = output->Callbacks();
        outputAlive = now;
        // A stream opened while a server starts may play a moment and stop again: sound is back
        // once it has played for a while.
        if (!outputLost || outputCallbacks <= 0)
            outputBack.reset();
        else if (!outputBack)
            outputBack = now;
        else if (now - *outputBack >= OutputSteady) {
            outputLost = false;
            outputBack.reset();
            showTitle();
        }
    } else {
        outputBack.reset();
    }
    const bool moved = output && output->Reroutes() != outputReroutes && outputOnChoice;
    const bool stopped = !output || now - outputAlive > StallLimit ||
                         (output->Interrupted() && now - outputAlive > 2 * OutputRetry / 5);
    if (!outputLost && (stopped || moved)) {
        outputLost = true;
        std::cerr << "brimvale: the sound output has stopped; reopening it as soon as a device is "
                     "available\n";
        showTitle();
    }
    if (outputLost && now - outputOpened >= OutputRetry &&
        (!output || now - outputAlive >= OutputRetry))
        openOutput();

    if (!periodChecked && output && !outputLost && outputCallbacks > 0) {
        periodChecked = true;
        checkJackPeriod();
    }

    auto mic = CaptureOf(source->Mic());
    if (mic && mic->CapturedSamples() != micCaptured) {
        micCaptured = mic->CapturedSamples();
        micAlive = now;
        micRetry = MicRetryFirst;
    }
    const auto listed = audio::FindDevice(deviceNames, micChoice);
    if (listed && (!mic || now - micAlive > StallLimit) && now - micTried >= micRetry) {
        micTried = now;
        micAlive = now;
        changeDevice(*listed);
        // Each try that gives nothing waits twice as long for the next.
        micRetry = std::min(2 * micRetry, MicRetryLongest);
    }
}

void Instrument::openMidi() {
    if (midiInput)
        midiInput->Close();
    midiInput.reset();
    midi::InputSetup midiSetup;
    midiSetup.system = options.midi;
    midiSetup.audioOnJack = options.backends == std::vector{ma_backend_jack};
    // The live source's clock already places an arrival one block late.
    midiSetup.clock = [source = source](std::chrono::steady_clock::time_point t) {
        return source->SampleTimeAt(t);
    };
    midiSetup.onKey = [this](std::uint8_t note, bool down) { showKey(note, down); };
    midiSetup.onProgram = patches->ProgramListener();
    midiInput = midi::OpenInput(midiSetup, *core, std::cerr);
}

void Instrument::useBackend(const std::string& name) {
    const auto backends = BackendsNamed(name);
    if (!backends || shutDown)
        return;
    remember([&name](Settings& s) { s.backend = name; });
    options.backends = *backends;
    if (options.backends == std::vector{ma_backend_jack})
        audio::QuietJack();
    backendMissing = false;
    startBackend();
}

void Instrument::startBackend() {
    deviceWatch.reset();
    // The microphone and the output are kept by name across the change of context.
    const audio::DeviceChoice mic = micChoice;
    if (auto old = CaptureOf(source->SetMic(nullptr)))
        old->Close();
    if (output)
        output->Close();
    output.reset();
    context.reset();
    if (auto ctx = audio::InitAudio(options.backends, audio::JackMicClientName))
        context = *ctx;
    probeJack();
    const bool wasMissing = std::exchange(backendMissing, !options.backends.empty() && !context);
    if (backendMissing) {
        // Said once; the health check looks for the server again, quietly.
        if (!wasMissing)
            std::cerr << "brimvale: " << AudioBackendMissing(options.backends) << '\n';
        backendTried = std::chrono::steady_clock::now();
        outputLost = true;
        showBackendState();
        showTitle();
        // MIDI stays as it was: JACK MIDI could only fail as well, in a second line.
        refreshDevices(audio::DeviceLists{});
        startDeviceWatch();
        return;
    }
    showBackendState();
    auto lists = audio::ListDevices(context);
    refreshDevices(lists ? *lists : audio::DeviceLists{});
    const int next = audio::FindDevice(deviceNames, mic).value_or(0);
    for (QComboBox* combo : {ui.devices, dialogMic.data()})
        ui::RefillChoices(combo, deviceNames, deviceNames.empty() ? -1 : next);
    if (!deviceNames.empty())
        changeDevice(next);
    openOutput();
    openMidi();
    startDeviceWatch();
}

void Instrument::useBuffer(std::uint32_t frames) {
    if (!audio::ValidBufferFrames(frames) || shutDown)
        return;
    remember([frames](Settings& s) { s.bufferFrames = frames; });
    options.bufferFrames = frames;
    openOutput();
    // The capture's period follows the buffer.
    if (ui.devices && ui.devices->currentIndex() >= 0)
        changeDevice(ui.devices->currentIndex());
    showLatency();
}

void Instrument::useMidi(const std::string& name) {
    const auto system = midi::ParseSystem(name);
    if (!system || shutDown)
        return;
    remember([&name](Settings& s) { s.midi = name; });
    options.midi = *system;
    openMidi();
}

void Instrument::showLatency() {
    if (!latency)
        return;
    const std::uint32_t frames =
        RenderFrames() ? RenderFrames() : 2 * audio::AudioReader::BlockSamples;
    latency->setText(QString("%1 ms").arg(frames * 1000.0 / SampleRate, 0, 'f', 1));
}

QDialog* Instrument::OpenAudioDialog() {
    if (audioDialog) {
        audioDialog->raise();
        return audioDialog;
    }
    auto* dialog = new QDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Audio and MIDI"));
    auto* form = new QFormLayout(dialog);

    auto* backend = new QComboBox;
    backend->setObjectName("backend");
    // Each row shows its name in the player's language and carries the one --audio takes.
    for (const char* name : {"default", "jack", "pulseaudio", "alsa"})
        backend->addItem(choiceText(name), QString(name));
    for (int i = 0; i < backend->count(); ++i)
        if (BackendsNamed(backend->itemData(i).toString().toStdString()) == options.backends)
            backend->setCurrentIndex(i);
    QObject::connect(backend, &QComboBox::activated, [this, backend](int i) {
        useBackend(backend->itemData(i).toString().toStdString());
    });
    backendStatus = new QLabel;
    backendStatus->setObjectName("backendStatus");
    showBackendState();
    form->addRow(tr("Audio backend"), withLabel(backend, backendStatus));

    auto* out = new QComboBox;
    out->setObjectName("output");
    const auto outAt = audio::FindDevice(outputNames, outputChoice);
    ui::RefillChoices(out, outputNames, outputChoice.name.empty() ? 0 : (outAt ? *outAt + 1 : -1),
                      tr("Default output"));
    QObject::connect(out, &QComboBox::activated, [this](int i) { useOutput(i - 1); });
    dialogOutput = out;
    form->addRow(tr("Output device"), out);

    auto* mic = new QComboBox;
    mic->setObjectName("microphone");
    for (const auto& n : deviceNames)
        mic->addItem(QString::fromStdString(n));
    mic->setCurrentIndex(ui.devices ? ui.devices->currentIndex() : -1);
    QObject::connect(mic, &QComboBox::activated, [this](int i) {
        if (ui.devices)
            ui.devices->setCurrentIndex(i);
        changeDevice(i);
    });
    dialogMic = mic;
    form->addRow(tr("Microphone"), mic);

    auto* buffer = new QComboBox;
    buffer->setObjectName("buffer");
    buffer->addItem(tr("Safe (4096 frames ahead)"), 0);
    for (std::uint32_t n = audio::MinBufferFrames; n <= audio::MaxBufferFrames; n *= 2)
        buffer->addItem(QString::number(n), n);
    buffer->setCurrentIndex(std::max(0, buffer->findData(options.bufferFrames)));
    QObject::connect(buffer, &QComboBox::activated, [this, buffer](int i) {
        const std::uint32_t frames = buffer->itemData(i).toUInt();
        if (frames == 0) {
            remember([](Settings& s) { s.bufferFrames = 0; });
            options.bufferFrames = 0;
            openOutput();
            if (ui.devices && ui.devices->currentIndex() >= 0)
                changeDevice(ui.devices->currentIndex());
            showLatency();
        } else {
            useBuffer(frames);
        }
    });
    latency = new QLabel;
    latency->setObjectName("latency");
    showLatency();
    form->addRow(tr("Buffer size"), withLabel(buffer, latency));

    auto* midiChoice = new QComboBox;
    midiChoice->setObjectName("midi");
    const std::pair<midi::System, const char*> systems[] = {{midi::System::Auto, "auto"},
                                                            {midi::System::Alsa, "alsa"},
                                                            {midi::System::Jack, "jack"},
                                                            {midi::System::None, "none"}};
    for (const auto& [system, name] : systems) {
        midiChoice->addItem(choiceText(name), QString(name));
        if (system == options.midi)
            midiChoice->setCurrentIndex(midiChoice->count() - 1);
    }
    QObject::connect(midiChoice, &QComboBox::activated, [this, midiChoice](int i) {
        useMidi(midiChoice->itemData(i).toString().toStdString());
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
    keyLayout->setCurrentIndex(
        ui.piano && ui.piano->Layout() == tollwick::piano::KeyLayout::MusicalTyping ? 1 : 0);
    QObject::connect(keyLayout, &QComboBox::activated, [this](int i) {
        if (ui.piano)
            ui.piano->SetKeyLayout(i == 1 ? tollwick::piano::KeyLayout::MusicalTyping
                                          : tollwick::piano::KeyLayout::Zigzag);
        remember([i](Settings& s) { s.panel.keyLayout = i; });
    });
    form->addRow(tr(params::KeyLayout.msgid), keyLayout);
    addSoundFields(form);

    auto* buttons = new QDialogButtonBox;
    QPushButton* close = buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName("close");
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    form->addRow(buttons);

    // Letter keys keep playing while the dialog is open: none of its fields takes the keyboard.
    for (auto* w : dialog->findChildren<QWidget*>())
        w->setFocusPolicy(Qt::NoFocus);
    audioDialog = dialog;
    dialog->show();
    return dialog;
}

void Instrument::addSoundFields(QFormLayout* form) {
    auto* group = new QGroupBox(tr("Sound"));
    auto* fields = new QFormLayout(group);
    using engine::SoundOptions;
    std::vector<std::function<void(const SoundOptions&)>> show; // what Clarity sets
    for (const engine::SoundField& f : engine::SoundFields) {
        const params::Parameter& p = *f.param;
        auto change = [this, &f](double v) { changeSound([&](SoundOptions& o) { f.set(o, v); }); };
        QWidget* field = nullptr;
        if (p.kind == params::Kind::Enumeration && p.labels.size() == 2) {
            // Two words are one switch: checked is the second.
            auto* box = new QCheckBox;
            box->setChecked(f.get(options.sound) != 0);
            QObject::connect(box, &QCheckBox::toggled, [change](bool on) { change(on ? 1 : 0); });
            show.push_back([box, &f](const SoundOptions& o) { box->setChecked(f.get(o) != 0); });
            field = box;
        } else if (p.Discrete()) {
            auto* box = new QSpinBox;
            box->setLocale(QLocale::c());
            box->setRange(int(p.min), int(p.max));
            box->setValue(int(f.get(options.sound)));
            QObject::connect(box, &QSpinBox::valueChanged, [change](int n) { change(n); });
            show.push_back([box, &f](const SoundOptions& o) { box->setValue(int(f.get(o))); });
            field = box;
        } else {
            auto* box = new QDoubleSpinBox;
            box->setDecimals(p.step < 0.1 ? 2 : p.step < 1 ? 1 : 0);
            // A point, as every other number of the program shows it, whatever the locale.
            box->setLocale(QLocale::c());
            box->setRange(p.min, p.max);
            box->setSingleStep(p.step);
            if (!p.unit.empty())
                box->setSuffix(" " + tr(p.unit));
            box->setValue(f.get(options.sound));
            QObject::connect(box, &QDoubleSpinBox::valueChanged, change);
            show.push_back([box, &f](const SoundOptions& o) { box->setValue(f.get(o)); });
            field = box;
        }
        field->setObjectName(idOf(p));
        fields->addRow(tr(p.msgid), field);
    }
    // The recommended set, field by field, so that each field shows what plays.
    auto* clarity = new QPushButton(tr(params::Clarity.msgid));
    clarity->setObjectName(idOf(params::Clarity));
    QObject::connect(clarity, &QPushButton::clicked, [show] {
        for (const auto& set : show)
            set(SoundOptions::Clarity());
    });
    fields->addRow(clarity);
    form->addRow(group);
}

void Instrument::changeSound(const std::function<void(engine::SoundOptions&)>& change) {
    engine::SoundOptions next = options.sound;
    change(next);
    const engine::SoundChangeEvents changes = engine::SoundChanges(options.sound, next);
    for (const engine::CoreEvent& e : changes.Events())
        send(e);
    options.sound = next;
    remember([&](Settings& s) { change(s.sound); });
    patches->Show();
}

void Instrument::buildMenu() {
    menuBar = new QMenuBar(window);
    // Letter keys play: the menus never take the keyboard from the piano.
    menuBar->setFocusPolicy(Qt::NoFocus);
    QMenu* file = menuBar->addMenu(tr("File"));
    patches->AddMenuItems(file);
    file->addSeparator();
    recordAction = file->addAction(tr("Record"));
    recordAction->setCheckable(true);
    recordAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    QObject::connect(recordAction, &QAction::triggered, [this](bool on) { SetRecording(on); });
    QAction* quit = file->addAction(tr("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, window, &QWidget::close);
    QMenu* settings = menuBar->addMenu(tr("Settings"));
    QAction* audioAndMidi = settings->addAction(tr("Audio and MIDI\u2026"));
    QObject::connect(audioAndMidi, &QAction::triggered, [this] { OpenAudioDialog(); });
    QMenu* help = menuBar->addMenu(tr("Help"));
    QAction* about = help->addAction(tr("About Brimvale"));
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, [this] {
        auto* box = new QMessageBox(
            QMessageBox::Information, tr("About Brimvale"),
            "Brimvale " + QString::fromUtf8(AppVersion.data(), qsizetype(AppVersion.size())),
            QMessageBox::Ok, window);
        box->setInformativeText(
            tr("A real-time polyphonic channel vocoder.") + "\n" +
            tr("Licence: %1")
                .arg(QString::fromUtf8(AppLicence.data(), qsizetype(AppLicence.size()))));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    // The take's state sits at the bar's end, where it changes no layout.
    recordStatus = new QLabel;
    recordStatus->setObjectName("recordStatus");
    recordStatus->setTextFormat(Qt::RichText);
    recordStatus->setContentsMargins(0, 0, 8, 0);
    menuBar->setCornerWidget(recordStatus, Qt::TopRightCorner);
    if (window->layout())
        window->layout()->setMenuBar(menuBar);
}

void Instrument::showRecordStatus() {
    if (!recordStatus)
        return;
    if (recorder) {
        const std::int64_t seconds = recorder->Written() / std::int64_t(SampleRate);
        const QString time =
            QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
        recordStatus->setText("<span style='color:#d01010'>\u25CF</span> " +
                              tr("Recording %1").arg(time).toHtmlEscaped());
        recordStatus->setToolTip(QString::fromStdString(recorder->Path()));
    } else if (!lastTake.empty()) {
        const QString path = QString::fromStdString(lastTake);
        // The name whole where it fits; the folder gives way first.
        const QString shown = recordStatus->fontMetrics().elidedText(
            tr("Saved to %1").arg(QDir::toNativeSeparators(path)), Qt::ElideMiddle, 480);
        recordStatus->setText(shown.toHtmlEscaped());
        recordStatus->setToolTip(path);
    }
    recordStatus->adjustSize();
    if (menuBar)
        menuBar->adjustSize();
}

void Instrument::SetRecording(bool on) {
    if (on == bool(recorder) || (on && shutDown)) {
        recordAction->setChecked(bool(recorder));
        return;
    }
    if (on) {
        auto take = Recorder::Start(source, recordingFolder, std::chrono::system_clock::now(),
                                    recordingRing);
        if (!take) {
            recordAction->setChecked(false);
            warn(take.error());
            return;
        }
        recorder = std::move(*take);
        droppedShown = 0;
        recordWatch = std::make_unique<QTimer>();
        recordWatch->setInterval(RecordWatchMs);
        QObject::connect(recordWatch.get(), &QTimer::timeout, [this] { watchRecording(); });
        recordWatch->start();
        std::cerr << "brimvale: recording to " << recorder->Path() << '\n';
        lastTake.clear();
    } else {
        // This may run inside the watch's own timeout: it goes once that has returned.
        if (recordWatch) {
            recordWatch->stop();
            recordWatch.release()->deleteLater();
        }
        recorder->Stop();
        watchRecording();
        lastTake = recorder->Path();
        std::cerr << "brimvale: the recording is saved in " << lastTake << '\n';
        recorder.reset();
    }
    recordAction->setChecked(bool(recorder));
    showTitle();
    showRecordStatus();
}

void Instrument::watchRecording() {
    if (!recorder)
        return;
    showRecordStatus();
    if (const std::int64_t lost = recorder->Dropped(); lost > droppedShown) {
        droppedShown = lost;
        std::cerr << "brimvale: the recording has lost " << lost
                  << " samples: the disk is too slow\n";
        showTitle();
    }
    if (const std::string why = recorder->Failure(); !why.empty() && recordWatch) {
        SetRecording(false);
        warn(why);
    }
}

void Instrument::showTitle() {
    if (baseTitle.empty())
        baseTitle = window->windowTitle().isEmpty() ? std::string(AppName)
                                                    : window->windowTitle().toStdString();
    QString title = QString::fromStdString(baseTitle);
    if (outputLost)
        title += " \u2014 " + tr("No sound output");
    if (!micMissing.empty())
        title += " \u2014 " + tr("No microphone");
    if (recorder)
        title += " \u2014 " + tr("Recording");
    if (recorder && droppedShown > 0)
        title += " \u2014 " + tr("Samples lost: %1").arg(droppedShown);
    window->setWindowTitle(title);
}

void Instrument::warn(const std::string& text) {
    std::cerr << "brimvale: " << text << '\n';
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Recording stopped"),
                                QString::fromStdString(text), QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void Instrument::remember(const std::function<void(Settings&)>& change) {
    if (!memory || shutDown)
        return;
    const Settings before = memory->settings;
    change(memory->settings);
    if (memory->settings != before) {
        savePending = true;
        saveTimer->start();
    }
}

void Instrument::SaveNow() {
    if (!memory || !std::exchange(savePending, false))
        return;
    saveTimer->stop();
    if (!SaveSettings(memory->path, memory->settings) && !std::exchange(saveFailed, true))
        std::cerr << "brimvale: cannot write the settings file " << memory->path
                  << "; changes are not remembered\n";
}

Instrument::~Instrument() {
    Shutdown();
}

ui::Callbacks Instrument::PanelCallbacks() {
    ui::Callbacks cb;
    cb.onNoteOn = [this](std::uint8_t note) {
        send(engine::CoreEvent::NoteOn(note, PanelVelocity));
        showKey(note, true);
    };
    cb.onNoteOff = [this](std::uint8_t note) {
        send(engine::CoreEvent::NoteOff(note));
        showKey(note, false);
    };
    cb.onPresetsChanged = [this](const std::vector<std::string>& ids) {
        // A list that names no carrier leaves the carriers as they are.
        if (const auto mask = std::int32_t(patch::PresetsOf(ids))) {
            send(engine::CoreEvent::Make(engine::CoreEvent::Type::Carriers, mask));
            remember([&ids](Settings& s) { s.panel.presets = ids; });
        }
    };
    cb.onBandsChanged = [this](const std::string& name) {
        send(engine::CoreEvent::Make(engine::CoreEvent::Type::Bands, BandCount(name)));
        remember([&name](Settings& s) { s.panel.bands = name; });
    };
    cb.onVolumeChanged = [this](double v) {
        core->SetVolume(v);
        remember([v](Settings& s) { s.panel.volume = v; });
    };
    cb.onVoiceMixChanged = [this](double v) {
        core->SetVoiceMix(v);
        remember([v](Settings& s) { s.panel.voiceMix = v; });
    };
    cb.onMicGainChanged = [this](double v) {
        core->SetMicGain(v);
        remember([v](Settings& s) { s.panel.micGain = v; });
    };
    cb.onOctaveChanged = [this](int octave) {
        remember([octave](Settings& s) { s.panel.baseOctave = octave; });
    };
    // The level meter's task may still read once after the shutdown: it shares the live source
    // itself rather than reaching it through the instrument.
    cb.micLevel = [source = source] {
        auto mic = CaptureOf(source->Mic());
        return mic ? ui::MeterLevel{mic->Level(), mic->Peak()} : ui::MeterLevel{};
    };
    cb.deviceNames = deviceNames;
    cb.onDeviceChanged = [this](int index) { changeDevice(index); };
    return cb;
}

void Instrument::send(const engine::CoreEvent& e) {
    core->Send(engine::VocoderCore::Producer::Panel, e);
}

void Instrument::showKey(std::uint8_t note, bool down) {
    // A key follows its voice: whichever of the panel and MIDI releases a note that both hold
    // darkens it, as the voice then releases.
    if (auto* piano = ui.piano) {
        QMetaObject::invokeMethod(
            piano, [piano, note, down] { down ? piano->MarkNote(note) : piano->UnmarkNote(note); },
            Qt::QueuedConnection);
    }
}

std::int64_t Instrument::capturePeriod() const {
    return RenderFrames() != 0 ? RenderFrames() : audio::MicCapture::PeriodFrames;
}

std::uint32_t Instrument::RenderFrames() const {
    if (options.bufferFrames != 0)
        return options.bufferFrames;
    // A JACK user expects the server's cycle to rule, not a safe buffer on top of it.
    return jackServer ? audio::PeriodAtRate(*jackServer, SampleRate) : 0;
}

void Instrument::probeJack() {
    jackServer.reset();
    if (context && context->backend == ma_backend_jack)
        jackServer = audio::ProbeJack();
}

void Instrument::checkJackPeriod() {
    if (!jackServer || options.bufferFrames == 0 || !output)
        return;
    // Asked once the output plays: a PipeWire server changes its quantum when our clients join.
    const auto [frames, rate] = output->DevicePeriod();
    const audio::JackServer server{frames, rate, jackServer->pipeWire};
    if (frames == 0 || audio::PeriodAtRate(server, SampleRate) <= options.bufferFrames)
        return;
    std::cerr << "brimvale: the JACK server runs " << frames << "-frame periods at " << rate
              << " Hz, longer than the buffer of " << options.bufferFrames << " frames asks";
    if (server.pipeWire)
        std::cerr << "; PipeWire keeps a shorter one with pw-metadata -n settings 0 "
                     "clock.force-quantum "
                  << options.bufferFrames;
    std::cerr << '\n';
}

void Instrument::showMicState(const std::string& why) {
    // While the whole sound system is away its one line says enough; a microphone that still
    // will not open once the output plays again is said then.
    if (why == micMissing || (!why.empty() && outputLost))
        return;
    const bool said = !micMissing.empty();
    micMissing = why;
    if (!why.empty() && !said)
        std::cerr << "brimvale: the microphone is not available (" << why
                  << "); trying again now and then\n";
    if (window)
        showTitle();
}

void Instrument::showBackendState() {
    if (!backendStatus)
        return;
    QString text;
    if (backendMissing && options.backends != std::vector{ma_backend_jack})
        text = tr("This sound system is not running");
    else if (backendMissing)
        text = audio::PipeWireRunning() ? tr("PipeWire is running: start Brimvale with pw-jack")
                                        : tr("No JACK server is running");
    backendStatus->setText(text);
}

void Instrument::changeDevice(int index) {
    // The panel's first report names the device that start-up has just opened: keep it open.
    // A user's pick of the same device later still closes and reopens it.
    if (std::exchange(openedAtStart, -1) == index && source->Mic())
        return;
    if (auto old = CaptureOf(source->SetMic(nullptr)))
        old->Close();
    std::shared_ptr<audio::MicCapture> next;
    if (context && index >= 0 && index < static_cast<int>(devices.size())) {
        const auto& id = devices[std::size_t(index)].id;
        auto mic = audio::NewMicCaptureDevice(context, id, capturePeriod());
        // A context whose sound server restarted stays broken: a new one may open the device.
        if (!mic) {
            if (auto fresh =
                    audio::InitAudio(std::array{context->backend}, audio::JackMicClientName)) {
                context = *fresh;
                mic = audio::NewMicCaptureDevice(context, id, capturePeriod());
            }
        }
        if (mic)
            next = *mic;
        showMicState(mic ? std::string() : mic.error().message);
    }
    source->SetMic(next);
    micAlive = std::chrono::steady_clock::now();
    if (dialogMic && dialogMic->currentIndex() != index)
        dialogMic->setCurrentIndex(index);
    if (index >= 0 && index < static_cast<int>(deviceNames.size())) {
        micChoice = audio::ChoiceAt(deviceNames, index);
        remember([this](Settings& s) {
            s.micName = micChoice.name;
            s.micPosition = micChoice.position;
        });
    }
}

void Instrument::Shutdown() {
    if (shutDown)
        return;
    if (geometryWatch)
        window->removeEventFilter(geometryWatch.get());
    SaveNow();
    // A take in progress is finished: its file is whole.
    if (recorder)
        SetRecording(false);
    shutDown = true;
    if (deviceWatch)
        deviceWatch->Stop();
    if (healthTimer)
        healthTimer->stop();
    // Its threads join here, before the piano they light or the output they sound through go.
    if (midiInput)
        midiInput->Close();
    if (ui.scope)
        ui.scope->Stop();
    if (ui.micMeter)
        ui.micMeter->Stop();
    if (auto mic = CaptureOf(source->SetMic(nullptr)))
        mic->Close();
    // Close joins the player, so no pull reaches the processor or the engine after it.
    if (output)
        output->Close();
    context.reset();
}

int Run(const AudioOptions& options, std::optional<Memory> memory) {
    i18n::Init();
    // Qt's own options are not read: the program's command line is its own.
    int argc = 1;
    char name[] = "brimvale";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ApplyMetadata(application);
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle("Brimvale");
    Instrument instrument(window.get(), options, std::move(memory));
    window->show();
    const int status = QApplication::exec();
    instrument.Shutdown();
    // The widgets join their refresh tasks as they go, before the instrument they read from.
    window.reset();
    return status;
}

} // namespace app
