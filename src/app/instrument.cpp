#include "app/instrument.h"

#include "app/metadata.h"
#include "app/scope_data_source.h"
#include "carrier/carrier.h"
#include "i18n/i18n.h"
#include "tollwick/piano/piano.h"
#include "ui/vumeter.h"

#include <QApplication>
#include <QLayout>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <charconv>
#include <iostream>
#include <utility>

namespace app {
namespace {

constexpr double sampleRate = 44100;
constexpr std::uint8_t panelVelocity = 100;

// The carriers bit mask for preset identifiers; unknown ones are skipped.
std::int32_t carrierMask(const std::vector<std::string>& ids) {
    const std::vector<std::string> names = carrier::PresetNames();
    std::int32_t mask = 0;
    for (const auto& id : ids)
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == id)
                mask |= 1 << i;
    return mask;
}

} // namespace

int BandCount(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    int n = 0;
    auto [p, ec] = std::from_chars(begin, end, n);
    return ec == std::errc() && p == end && begin != end ? n : 16;
}

std::shared_ptr<audio::MicCapture> CaptureCell::Load() const {
    std::lock_guard lock(mu);
    return capture;
}

std::shared_ptr<audio::MicCapture> CaptureCell::Exchange(std::shared_ptr<audio::MicCapture> next) {
    std::lock_guard lock(mu);
    std::swap(capture, next);
    return next;
}

Instrument::Instrument(QWidget* window, AudioOptions opts)
    : options(std::move(opts)), core(std::make_shared<engine::VocoderCore>()) {
    core->Prepare(sampleRate, MaxBlock);
    source = std::make_shared<sound::LiveSource>(core, MaxBlock);
    if (auto ctx = audio::InitAudio(options.backends))
        context = *ctx;
    if (context) {
        devices = audio::ListInputDevices(context);
        for (const auto& d : devices)
            deviceNames.push_back(d.Name);
    }
    if (context && !devices.empty()) {
        if (auto mic = audio::NewMicCaptureDevice(context, devices.front().ID, capturePeriod())) {
            current->Exchange(*mic);
            openedAtStart = 0;
        }
    }
    source->SetMic(current->Load());

    ui = ui::BuildMainUI(window, std::make_shared<scopeDataSource>(core), PanelCallbacks());
    openedAtStart = -1;

    if (auto out = audio::NewVocoderAudio(source, options.backends, options.bufferFrames)) {
        output = std::move(*out);
        if (!output->Play())
            output.reset();
    }

    midi::InputSetup midiSetup;
    midiSetup.system = options.midi;
    midiSetup.audioOnJack = options.backends == std::vector{ma_backend_jack};
    // The live source's clock already places an arrival one block late.
    midiSetup.clock = [source = source](std::chrono::steady_clock::time_point t) {
        return source->SampleTimeAt(t);
    };
    midiSetup.onKey = [this](std::uint8_t note, bool down) { showKey(note, down); };
    midiInput = midi::OpenInput(midiSetup, *core, std::cerr);

    const QSize min = window->layout() ? window->layout()->minimumSize() : window->minimumSize();
    window->resize(std::max(min.width(), 800), std::max(min.height(), 500));
}

Instrument::~Instrument() {
    Shutdown();
}

ui::Callbacks Instrument::PanelCallbacks() {
    ui::Callbacks cb;
    cb.onNoteOn = [this](std::uint8_t note) {
        send(engine::CoreEvent::NoteOn(note, panelVelocity));
        showKey(note, true);
    };
    cb.onNoteOff = [this](std::uint8_t note) {
        send(engine::CoreEvent::NoteOff(note));
        showKey(note, false);
    };
    cb.onPresetsChanged = [this](const std::vector<std::string>& ids) {
        // A list that names no carrier leaves the carriers as they are.
        if (const std::int32_t mask = carrierMask(ids))
            send(engine::CoreEvent::Make(engine::CoreEvent::Type::Carriers, mask));
    };
    cb.onBandsChanged = [this](const std::string& name) {
        send(engine::CoreEvent::Make(engine::CoreEvent::Type::Bands, BandCount(name)));
    };
    cb.onVolumeChanged = [this](double v) { core->SetVolume(v); };
    cb.onVoiceMixChanged = [this](double v) { core->SetVoiceMix(v); };
    cb.onMicGainChanged = [this](double v) { core->SetMicGain(v); };
    // The level meter's task may still read once after the shutdown: it shares the cell itself
    // rather than reaching it through the instrument.
    cb.micLevel = [cell = current] {
        auto mic = cell->Load();
        return mic ? mic->Level() : 0.0;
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
    if (auto* piano = ui.Piano) {
        QMetaObject::invokeMethod(
            piano, [piano, note, down] { down ? piano->MarkNote(note) : piano->UnmarkNote(note); },
            Qt::QueuedConnection);
    }
}

std::int64_t Instrument::capturePeriod() const {
    return options.bufferFrames != 0 ? options.bufferFrames : audio::MicCapture::PeriodFrames;
}

void Instrument::changeDevice(int index) {
    // The panel's first report names the device that start-up has just opened: keep it open.
    // A user's pick of the same device later still closes and reopens it.
    if (std::exchange(openedAtStart, -1) == index && current->Load())
        return;
    if (auto old = current->Exchange(nullptr))
        old->Close();
    std::shared_ptr<audio::MicCapture> next;
    if (context && index >= 0 && index < static_cast<int>(devices.size())) {
        if (auto mic = audio::NewMicCaptureDevice(context, devices[index].ID, capturePeriod()))
            next = *mic;
    }
    current->Exchange(next);
    source->SetMic(next);
}

void Instrument::Shutdown() {
    if (shutDown)
        return;
    shutDown = true;
    // Its threads join here, before the piano they light or the output they sound through go.
    if (midiInput)
        midiInput->Close();
    if (ui.Scope)
        ui.Scope->Stop();
    if (ui.MicMeter)
        ui.MicMeter->Stop();
    if (auto mic = current->Exchange(nullptr))
        mic->Close();
    // Close joins the player, so no pull reaches the processor or the engine after it.
    if (output)
        output->Close();
    source->SetMic(nullptr);
    context.reset();
}

int Run(const AudioOptions& options) {
    i18n::Init();
    // Qt's own options are not read: the program's command line is its own.
    int argc = 1;
    char name[] = "brimvale";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ApplyMetadata(application);
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle("Brimvale");
    Instrument instrument(window.get(), options);
    window->show();
    const int status = QApplication::exec();
    instrument.Shutdown();
    // The widgets join their refresh tasks as they go, before the instrument they read from.
    window.reset();
    return status;
}

} // namespace app
