// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/device_supervisor.h"

#include "app/options.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <array>
#include <iostream>
#include <utility>

namespace app {
namespace {

constexpr double SampleRate = params::SampleRate;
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

} // namespace

std::shared_ptr<audio::MicCapture> CaptureOf(std::shared_ptr<audio::Microphone> mic) {
    return std::dynamic_pointer_cast<audio::MicCapture>(std::move(mic));
}

DeviceSupervisor::DeviceSupervisor(std::shared_ptr<sound::LiveSource> source, AudioOptions& options,
                                   DeviceListener listener)
    : source(std::move(source)), options(options), listener(std::move(listener)) {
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
}

DeviceSupervisor::~DeviceSupervisor() = default;

int DeviceSupervisor::StartChoices(const Settings* remembered) {
    int start = 0;
    if (remembered && !remembered->micName.empty()) {
        if (auto found =
                audio::FindDevice(deviceNames, {remembered->micName, remembered->micPosition}))
            start = *found;
        else
            std::cerr << "brimvale: the remembered microphone '" << remembered->micName
                      << "' is absent; using the default capture device\n";
    }
    micChoice = audio::ChoiceAt(deviceNames, start);
    if (remembered && !remembered->output.name.empty()) {
        // Kept even when absent: the device is used once it appears.
        outputChoice = remembered->output;
        if (!audio::FindDevice(outputNames, outputChoice))
            std::cerr << "brimvale: the remembered output device '" << outputChoice.name
                      << "' is absent; using the default output\n";
    }
    return start;
}

void DeviceSupervisor::OpenFirstMic(int index) {
    if (!context || devices.empty())
        return;
    if (auto mic =
            audio::NewMicCaptureDevice(context, devices[std::size_t(index)].id, capturePeriod())) {
        source->SetMic(*mic);
        openedAtStart = index;
    } else {
        showMicState(mic.error().message);
    }
}

void DeviceSupervisor::OpenOutput() {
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

int DeviceSupervisor::OutputAt() const {
    if (outputChoice.name.empty())
        return 0;
    const auto at = audio::FindDevice(outputNames, outputChoice);
    return at ? *at + 1 : -1;
}

void DeviceSupervisor::UseOutput(int index) {
    if (shutDown)
        return;
    outputChoice = audio::ChoiceAt(outputNames, index);
    listener.remember([this](Settings& s) { s.output = outputChoice; });
    OpenOutput();
}

void DeviceSupervisor::StartWatch() {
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

void DeviceSupervisor::refreshDevices(const std::optional<audio::DeviceLists>& lists) {
    // While the devices cannot be listed (a sound server away) the last lists stay shown.
    if (shutDown || !lists)
        return;
    // A device plugged in or removed may be the one that would not open: try it again soon.
    if (audio::NamesOf(lists->inputs) != deviceNames ||
        audio::NamesOf(lists->outputs) != outputNames)
        micRetry = MicRetryFirst;
    outputs = lists->outputs;
    outputNames = audio::NamesOf(outputs);
    // The chosen output is back while a fallback plays: return to it.
    if (!outputChoice.name.empty() && !outputOnChoice && (output || outputLost) &&
        audio::FindDevice(outputNames, outputChoice))
        OpenOutput();

    devices = lists->inputs;
    deviceNames = audio::NamesOf(devices);
    listener.listsChanged(audio::FindDevice(deviceNames, micChoice).value_or(-1));
    // A microphone that went away is reopened by the next health check once it is listed.
}

void DeviceSupervisor::checkDevices() {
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
            listener.stateChanged();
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
        listener.stateChanged();
    }
    if (outputLost && now - outputOpened >= OutputRetry &&
        (!output || now - outputAlive >= OutputRetry))
        OpenOutput();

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
        UseMic(*listed);
        // Each try that gives nothing waits twice as long for the next.
        micRetry = std::min(2 * micRetry, MicRetryLongest);
    }
}

void DeviceSupervisor::UseBackend(const std::string& name) {
    const auto backends = BackendsNamed(name);
    if (!backends || shutDown)
        return;
    listener.remember([&name](Settings& s) { s.backend = name; });
    options.backends = *backends;
    if (options.backends == std::vector{ma_backend_jack})
        audio::QuietJack();
    backendMissing = false;
    startBackend();
}

void DeviceSupervisor::startBackend() {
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
        listener.stateChanged();
        // MIDI stays as it was: JACK MIDI could only fail as well, in a second line.
        refreshDevices(audio::DeviceLists{});
        StartWatch();
        return;
    }
    listener.stateChanged();
    auto lists = audio::ListDevices(context);
    refreshDevices(lists ? *lists : audio::DeviceLists{});
    const int next = audio::FindDevice(deviceNames, mic).value_or(0);
    listener.listsChanged(deviceNames.empty() ? -1 : next);
    if (!deviceNames.empty())
        UseMic(next);
    OpenOutput();
    listener.backendStarted();
    StartWatch();
}

bool DeviceSupervisor::UseBuffer(std::uint32_t frames) {
    if (!audio::ValidBufferFrames(frames) || shutDown)
        return false;
    listener.remember([frames](Settings& s) { s.bufferFrames = frames; });
    options.bufferFrames = frames;
    OpenOutput();
    return true;
}

std::int64_t DeviceSupervisor::capturePeriod() const {
    return RenderFrames() != 0 ? RenderFrames() : audio::MicCapture::PeriodFrames;
}

std::uint32_t DeviceSupervisor::RenderFrames() const {
    if (options.bufferFrames != 0)
        return options.bufferFrames;
    // A JACK user expects the server's cycle to rule, not a safe buffer on top of it.
    return jackServer ? audio::PeriodAtRate(*jackServer, SampleRate) : 0;
}

void DeviceSupervisor::probeJack() {
    jackServer.reset();
    if (context && context->backend == ma_backend_jack)
        jackServer = audio::ProbeJack();
}

void DeviceSupervisor::checkJackPeriod() {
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

void DeviceSupervisor::showMicState(const std::string& why) {
    // While the whole sound system is away its one line says enough; a microphone that still
    // will not open once the output plays again is said then.
    if (why == micMissing || (!why.empty() && outputLost))
        return;
    const bool said = !micMissing.empty();
    micMissing = why;
    if (!why.empty() && !said)
        std::cerr << "brimvale: the microphone is not available (" << why
                  << "); trying again now and then\n";
    listener.stateChanged();
}

void DeviceSupervisor::UseMic(int index) {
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
    listener.micChanged(index);
    if (index >= 0 && index < static_cast<int>(deviceNames.size())) {
        micChoice = audio::ChoiceAt(deviceNames, index);
        listener.remember([this](Settings& s) {
            s.micName = micChoice.name;
            s.micPosition = micChoice.position;
        });
    }
}

void DeviceSupervisor::StopWatch() {
    shutDown = true;
    if (deviceWatch)
        deviceWatch->Stop();
    if (healthTimer)
        healthTimer->stop();
}

void DeviceSupervisor::Close() {
    if (auto mic = CaptureOf(source->SetMic(nullptr)))
        mic->Close();
    // Close joins the player, so no pull reaches the processor or the engine after it.
    if (output)
        output->Close();
    context.reset();
}

} // namespace app
