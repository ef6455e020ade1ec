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

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <charconv>
#include <iostream>
#include <utility>

namespace app {
namespace {

// Assembles the running program and carries each control to what it changes. The constructor
// prepares the engine core, opens a microphone on the live source, builds the panel and only then
// starts the output, MIDI and the device watch. Callbacks from the panel and the audio dialog end
// as events sent to the core, direct settings on it, or calls to the device supervisor, and most
// also hand their change to the remembered settings. Shutdown undoes this in a fixed order while
// the window still exists, and Run keeps that order around Qt's event loop.
constexpr double SampleRate = params::SampleRate;
constexpr std::uint8_t PanelVelocity = 100;

// Calls `onEvent` with each event of the object it watches.
class EventWatch : public QObject {
public:
    explicit EventWatch(std::function<void(QEvent::Type)> onEvent) : onEvent(std::move(onEvent)) {}
    // Returning false lets the watched object handle the event as usual; true would swallow it.
    bool eventFilter(QObject*, QEvent* event) override {
        onEvent(event->type());
        return false;
    }

private:
    std::function<void(QEvent::Type)> onEvent;
};

} // namespace

// Reads a whole decimal number, else gives the default count. from_chars takes no leading plus, so
// one is skipped first: "+16" gives 16. In "+-5" the plus stays and the parse fails, and "16x"
// fails because text is left over. No range is applied here.
int BandCount(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    int n = 0;
    auto [p, ec] = std::from_chars(begin, end, n);
    return ec == std::errc() && p == end && begin != end ? n : int(params::Bands.def);
}

Instrument::Instrument(QWidget* window, AudioOptions opts, std::optional<Memory> mem)
    : options(std::move(opts)), core(std::make_shared<engine::VocoderCore>()),
      writer(std::move(mem)), window(window), dialog(window, dialogActions()) {
    // The sound options go in here as the starting state; later changes reach the core as events
    // from changeSound.
    core->Prepare(SampleRate, MaxBlock, engine::VocoderCore::PanelBandCounts,
                  int(params::Bands.def), options.sound);
    source = std::make_shared<sound::LiveSource>(core, MaxBlock);
    // The listener's callbacks reach back through `devices`, still null while the supervisor is
    // being constructed. That works because its constructor calls none of them; OpenFirstMic is
    // the first that may.
    devices = std::make_unique<DeviceSupervisor>(source, options, deviceListener());
    Settings* memory = writer.Current();
    ui::PanelValues start = memory ? memory->panel : ui::PanelValues{};
    start.device = devices->StartChoices(memory);
    devices->OpenFirstMic(start.device);
    auto clamp = [](double v, const params::Parameter& p) { return std::clamp(v, p.min, p.max); };
    // Remembered values may lie outside a parameter's range, so each is clamped before it reaches
    // the core.
    core->SetVolume(clamp(start.volume, params::Volume));
    core->SetVoiceMix(clamp(start.voiceMix, params::VoiceMix));
    core->SetMicGain(clamp(start.micGain, params::MicGain));

    patches = std::make_unique<PatchControl>(*this, PatchFolder(),
                                             memory ? memory->patch : std::string());
    // Building the panel takes callbacks from both `patches` and `devices`, so both exist by now.
    // `start` carries the device index just opened, so that the panel's first report matches it.
    ui = ui::BuildMainUI(window, std::make_shared<ScopeDataSource>(core, source),
                         patches->Panel(PanelCallbacks()), start);
    // Not before the panel is built: its first report would then close and reopen the microphone
    // opened above.
    devices->StartDone();
    menu = std::make_unique<WindowMenu>(
        window, source, [this](QMenu* file) { patches->AddMenuItems(file); },
        [this] { OpenAudioDialog(); });
    // A first microphone that would not open was reported before there was a menu to show it, so
    // the state is shown again here.
    if (devices->OutputLost() || !devices->MicUnavailable().empty())
        showDeviceState();
    patches->Show();

    // A stream that opens starts playing at once, so the core's levels and the panel are set up
    // before it. MIDI needs `patches` for its program listener.
    devices->OpenOutput();
    openMidi();
    devices->StartWatch();

    const QSize min = window->layout() ? window->layout()->minimumSize() : window->minimumSize();
    // The default size, never below what the layout needs: a minimum of 640 by 540 gives 800 by
    // 540.
    window->resize(std::max(min.width(), 800), std::max(min.height(), 500));

    if (memory) {
        const std::string& geometry = memory->geometry;
        if (!geometry.empty() && !window->restoreGeometry(QByteArray::fromStdString(geometry))) {
            // Qt refuses a geometry saved on a screen of another size, as after a change of scale
            // factor: the size is then kept in proportion to the screen.
            const QScreen* screen = window->screen();
            const auto size = ScaledWindowSize(geometry, screen ? screen->geometry().width() : 0);
            if (size) {
                const QSize room = screen->availableGeometry().size();
                // The upper bound is raised to the minimum where the screen has less room, since
                // std::clamp needs low <= high: a minimum of 900 with room for 800 gives 900.
                window->resize(
                    std::clamp(size->width, min.width(), std::max(min.width(), room.width())),
                    std::clamp(size->height, min.height(), std::max(min.height(), room.height())));
            } else {
                std::cerr << "brimvale: the remembered window geometry is damaged; using the "
                             "default size\n";
                // Dropped so that the unusable value is not kept in the settings.
                memory->geometry.clear();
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

DeviceListener Instrument::deviceListener() {
    DeviceListener l;
    l.listsChanged = [this](int micAt) {
        ui::RefillChoices(ui.devices, devices->DeviceNames(), micAt);
        dialog.ShowLists(*devices, micAt);
    };
    l.micChanged = [this](int index) { dialog.ShowMic(index); };
    l.stateChanged = [this] { showDeviceState(); };
    l.backendStarted = [this] { openMidi(); };
    l.remember = [this](const std::function<void(Settings&)>& change) { remember(change); };
    return l;
}

AudioDialogActions Instrument::dialogActions() {
    AudioDialogActions a;
    a.useBackend = [this](const std::string& name) { devices->UseBackend(name); };
    a.useOutput = [this](int index) { devices->UseOutput(index); };
    a.useMic = [this](int index) {
        // The panel's chooser is moved to match, but the device is changed by the explicit call
        // below: it also works without a chooser, and when the index is the one already shown.
        if (ui.devices)
            ui.devices->setCurrentIndex(index);
        changeDevice(index);
    };
    a.useBuffer = [this](std::uint32_t frames) { useBuffer(frames); };
    a.useMidi = [this](const std::string& name) { useMidi(name); };
    a.useKeyLayout = [this](int i) {
        // 1 is musical typing and any other value zigzag; OpenAudioDialog maps the layout back the
        // same way, so the two must agree.
        if (ui.piano)
            ui.piano->SetKeyLayout(i == 1 ? tollwick::piano::KeyLayout::MusicalTyping
                                          : tollwick::piano::KeyLayout::Zigzag);
        remember([i](Settings& s) { s.panel.keyLayout = i; });
    };
    a.changeSound = [this](const std::function<void(engine::SoundOptions&)>& change) {
        changeSound(change);
    };
    return a;
}

QDialog* Instrument::OpenAudioDialog() {
    AudioDialogState state;
    state.micAt = ui.devices ? ui.devices->currentIndex() : -1;
    state.keyLayout =
        ui.piano && ui.piano->Layout() == tollwick::piano::KeyLayout::MusicalTyping ? 1 : 0;
    return dialog.Open(options, *devices, state);
}

void Instrument::showDeviceState() {
    // Null while the constructor is still opening the first microphone, whose failure already
    // reports here.
    if (menu)
        menu->ShowDevices(devices->OutputLost(), !devices->MicUnavailable().empty());
    dialog.ShowBackendState(options, devices->BackendMissing());
}

void Instrument::changeDevice(int index) {
    devices->UseMic(index);
}

void Instrument::useBuffer(std::uint32_t frames) {
    // A refused size, or a call after StopWatch, leaves everything as it was. A size that is taken
    // has already reopened the output. With 256 frames the microphone is then reopened with a
    // period of 256; with 0 and no JACK server it gets the capture's own default period.
    if (!devices->UseBuffer(frames))
        return;
    // The capture's period follows the buffer.
    if (ui.devices && ui.devices->currentIndex() >= 0)
        changeDevice(ui.devices->currentIndex());
    dialog.ShowLatency(devices->RenderFrames());
}

void Instrument::useMidi(const std::string& name) {
    const auto system = midi::ParseSystem(name);
    // An unknown name is neither remembered nor applied. After the shutdown nothing may open an
    // input again, as Shutdown has closed the last one.
    if (!system || shutDown)
        return;
    remember([&name](Settings& s) { s.midi = name; });
    options.midi = *system;
    openMidi();
}

void Instrument::openMidi() {
    // The old input is closed before the new one opens. This runs at start, on a pick of the MIDI
    // system and whenever the supervisor has started a backend.
    if (midiInput)
        midiInput->Close();
    midiInput.reset();
    midi::InputSetup midiSetup;
    midiSetup.system = options.midi;
    // True only when JACK is the sole backend asked for; an empty list, which leaves the choice
    // open, counts as false even if JACK is what opened.
    midiSetup.audioOnJack = options.backends == std::vector{ma_backend_jack};
    // The live source's clock already places an arrival one block late.
    midiSetup.clock = [source = source](std::chrono::steady_clock::time_point t) {
        // The lambda holds its own share of the source, so the clock stays valid for as long as
        // the input keeps it.
        return source->SampleTimeAt(t);
    };
    midiSetup.onKey = [this](std::uint8_t note, bool down) { showKey(note, down); };
    midiSetup.onProgram = patches->ProgramListener();
    midiInput = midi::OpenInput(midiSetup, *core, std::cerr);
}

void Instrument::changeSound(const std::function<void(engine::SoundOptions&)>& change) {
    // The change is tried on a copy, so that old and new can be compared and the core is sent
    // events for the difference.
    engine::SoundOptions next = options.sound;
    change(next);
    const engine::SoundChangeEvents changes = engine::SoundChanges(options.sound, next);
    for (const engine::CoreEvent& e : changes.Events())
        send(e);
    options.sound = next;
    // The change is run again on the remembered options rather than copying `next` over them, so
    // fields it does not touch keep their remembered values. A change must therefore set a value,
    // not step or toggle one.
    remember([&](Settings& s) { change(s.sound); });
    // Every control of an option shows what plays, whichever of them changed it.
    for (const engine::SoundField& f : engine::SoundFields)
        ui::ShowSound(ui, *f.param, f.get(next));
    dialog.ShowSound(next);
    patches->Show();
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
        // An unreadable count plays as the default, while the text is remembered as it was picked.
        send(engine::CoreEvent::Make(engine::CoreEvent::Type::Bands, BandCount(name)));
        remember([&name](Settings& s) { s.panel.bands = name; });
    };
    cb.onVolumeChanged = [this](double v) {
        // Volume, voice mix and microphone gain are set on the core directly, as in the
        // constructor, and do not pass through send.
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
        // Only remembered: the core is not told, as the panel's notes arrive as finished note
        // numbers.
        remember([octave](Settings& s) { s.panel.baseOctave = octave; });
    };
    // The level meter's task may still read once after the shutdown: it shares the live source
    // itself rather than reaching it through the instrument.
    cb.micLevel = [source = source] {
        // The local share keeps the capture alive through both reads, even if the event thread
        // swaps the microphone meanwhile. Without one the meter gets an empty level.
        auto mic = CaptureOf(source->Mic());
        return mic ? ui::MeterLevel{mic->Level(), mic->Peak()} : ui::MeterLevel{};
    };
    cb.deviceNames = devices->DeviceNames();
    // The outer loop makes the knobs follow the order of PanelKnobIds; an id that matches no sound
    // field adds none.
    for (std::string_view id : ui::PanelKnobIds)
        for (const engine::SoundField& f : engine::SoundFields)
            if (f.param->id == id)
                cb.soundKnobs.push_back({f.param, f.get(options.sound)});
    cb.onSoundChanged = [this](const params::Parameter& p, double v) {
        // Goes through changeSound so that the dialog's control for the same option follows the
        // knob; a parameter that is no sound field is ignored.
        if (const engine::SoundField* f = engine::SoundFieldOf(p))
            changeSound([&](engine::SoundOptions& o) { f->set(o, v); });
    };
    cb.onFreezeChanged = [this](bool on) {
        send(engine::CoreEvent::Make(engine::CoreEvent::Type::Freeze, on ? 1 : 0));
    };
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
        // MIDI keys also arrive here, perhaps on another thread, and a widget may be touched on
        // the event thread only. Queued on the piano, the call runs there, and Qt drops it if the
        // piano is destroyed first.
        QMetaObject::invokeMethod(
            piano, [piano, note, down] { down ? piano->MarkNote(note) : piano->UnmarkNote(note); },
            Qt::QueuedConnection);
    }
}

void Instrument::Shutdown() {
    // Must come before anything else: when the destructor calls here after Run, the window is gone
    // and the pointers to it and its widgets are stale.
    if (shutDown)
        return;
    if (geometryWatch)
        window->removeEventFilter(geometryWatch.get());
    // Saved while the writer still takes changes; it is stopped further down.
    writer.SaveNow();
    // A take in progress is finished: its file is whole.
    if (menu)
        menu->Shutdown();
    shutDown = true;
    // What shutdown changes is not the player's to remember.
    writer.Stop();
    // Before the devices are closed, or a health check could take the closed output for a stopped
    // one and reopen it.
    devices->StopWatch();
    // Its threads join here, before the piano they light or the output they sound through go.
    if (midiInput)
        midiInput->Close();
    if (ui.scope)
        ui.scope->Stop();
    if (ui.micMeter)
        ui.micMeter->Stop();
    // Last, once MIDI, the scope and the meter have been stopped.
    devices->Close();
}

Instrument::~Instrument() {
    Shutdown();
}

int Run(const AudioOptions& options, std::optional<Memory> memory) {
    i18n::Init();
    // Qt's own options are not read: the program's command line is its own.
    int argc = 1;
    // QApplication keeps references to argc and argv, so these locals are declared before it and
    // outlive it.
    char name[] = "brimvale";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ApplyMetadata(application);
    // Declared before the instrument, so that if an exception unwinds this function the instrument
    // shuts down while its window still exists.
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle("Brimvale");
    Instrument instrument(window.get(), options, std::move(memory));
    window->show();
    const int status = QApplication::exec();
    // Explicit, because the window goes next and the shutdown still uses its widgets; the
    // destructor's own call then does nothing.
    instrument.Shutdown();
    // The widgets join their refresh tasks as they go, before the instrument they read from.
    window.reset();
    return status;
}

} // namespace app
