// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The devices the instrument plays through: the audio context on the chosen backend, the output
// stream, the microphone that feeds the live source, the watch that lists the devices again and
// again, and the health check that reopens an output, a microphone or a backend that went away.
// No widgets: what the player should see goes to the owner's listener.

#include "app/settings.h"
#include "audio/context.h"
#include "audio/device_watch.h"
#include "audio/jack_server.h"
#include "audio/mic.h"
#include "audio/output_stream.h"
#include "sound/live_source.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QTimer;

namespace app {

struct AudioOptions;

// The live source's microphone as the capture that the instrument made it from, or null.
// Any thread but the audio thread.
std::shared_ptr<audio::MicCapture> CaptureOf(std::shared_ptr<audio::Microphone> mic);

// What the supervisor tells its owner, on the event thread.
struct DeviceListener {
    // The device lists changed: the microphone's choices show input `micAt` (-1: none), and the
    // output's choices follow OutputAt().
    std::function<void(int micAt)> listsChanged;
    // The microphone in use is now input `index`.
    std::function<void(int index)> micChanged;
    // The output was lost or is back, the microphone is missing or back, or the backend is
    // missing or back.
    std::function<void()> stateChanged;
    // A new context is running: what lives on it (MIDI under JACK) starts again.
    std::function<void()> backendStarted;
    // A pick to remember.
    std::function<void(const std::function<void(Settings&)>&)> remember;
};

// Event thread only.
class DeviceSupervisor {
public:
    // Opens the audio context on options.backends and lists its devices; nothing fails: a
    // missing context or device is simply absent. `options` (backends and buffer size) must
    // outlive it; the picks change them.
    DeviceSupervisor(std::shared_ptr<sound::LiveSource> source, AudioOptions& options,
                     DeviceListener listener);
    ~DeviceSupervisor();
    DeviceSupervisor(const DeviceSupervisor&) = delete;
    DeviceSupervisor& operator=(const DeviceSupervisor&) = delete;

    // The input to start on: the remembered microphone when it is listed, else the first. The
    // remembered output is kept as the choice even while it is absent.
    int StartChoices(const Settings* remembered);
    // Opens input `index` at start; the panel's first report of it, until StartDone, keeps it
    // open.
    void OpenFirstMic(int index);
    void StartDone() { openedAtStart = -1; }
    // Opens the output stream on the chosen output device (the default when that is absent or
    // will not open); none when it cannot.
    void OpenOutput();
    // Lists the devices every second, and looks at their health every quarter second.
    void StartWatch();

    // The player's picks; none is taken after StopWatch.
    void UseOutput(int index); // -1: the default output, else an index into OutputNames()
    void UseMic(int index);    // an index into DeviceNames()
    void UseBackend(const std::string& name);
    // 0: blocks pulled into the ring ahead of the device. Returns whether it was taken; the
    // microphone's period follows once the owner reopens it.
    bool UseBuffer(std::uint32_t frames);

    // Stops the watch and the health check.
    void StopWatch();
    // Closes the microphone and the output stream (which joins the player: no pull reaches the
    // engine afterwards) and lets the context go.
    void Close();

    audio::OutputStream* Output() const { return output.get(); }
    const std::vector<std::string>& DeviceNames() const { return deviceNames; }
    const std::vector<std::string>& OutputNames() const { return outputNames; }
    bool OutputLost() const { return outputLost; }
    const std::string& MicUnavailable() const { return micMissing; }
    bool BackendMissing() const { return backendMissing; }
    // Where the chosen output stands among the output choices, the default first: 0 the
    // default, -1 a chosen device that is absent.
    int OutputAt() const;
    std::uint32_t RenderFrames() const;

private:
    void refreshDevices(const std::optional<audio::DeviceLists>& lists);
    // Every quarter second: an output that stopped is said and reopened, a microphone that
    // stopped is reopened once it is listed, a missing backend is looked for.
    void checkDevices();
    // Opens the current backend's context, devices, output and MIDI afresh; a backend that cannot
    // start is said once and looked for again now and then.
    void startBackend();
    // Reads the JACK server's cycle when the context is JACK's.
    void probeJack();
    // Says in one line when the JACK server's period is longer than the buffer size asks.
    void checkJackPeriod();
    // Says once, on stderr and to the listener, that the microphone cannot be had and why; an
    // empty reason says that it is back.
    void showMicState(const std::string& why);
    std::int64_t capturePeriod() const;

    std::shared_ptr<sound::LiveSource> source;
    AudioOptions& options;
    DeviceListener listener;
    audio::Context context; // null without audio
    std::vector<audio::Device> devices;
    std::vector<std::string> deviceNames;
    std::vector<audio::Device> outputs;
    std::vector<std::string> outputNames;
    audio::DeviceChoice micChoice;    // the user's pick, kept while that device is away
    audio::DeviceChoice outputChoice; // an empty name: the default output
    bool outputOnChoice = false;      // the stream plays on outputChoice, not a fallback
    std::unique_ptr<audio::OutputStream> output;
    std::unique_ptr<audio::DeviceWatch> deviceWatch;
    std::unique_ptr<QObject> watchContext; // what the watch posts dies with it
    std::unique_ptr<QTimer> healthTimer;
    bool outputLost = false;
    std::int64_t outputCallbacks = -1, micCaptured = -1, outputReroutes = 0;
    std::chrono::steady_clock::time_point outputAlive, outputOpened, micAlive, micTried;
    // A microphone that cannot be opened is tried again after 1 s, then 2, 4 ... up to 30 s;
    // from 1 s again once it captures or a device list changes.
    static constexpr std::chrono::milliseconds MicRetryFirst{1000}, MicRetryLongest{30000};
    std::chrono::milliseconds micRetry = MicRetryFirst;
    std::string micMissing; // why the microphone is not available, once said
    bool backendMissing = false;
    std::chrono::steady_clock::time_point backendTried;
    std::optional<audio::JackServer> jackServer; // under JACK, what its server runs
    bool periodChecked = false; // the server's period was compared with the buffer size
    std::optional<std::chrono::steady_clock::time_point> outputBack; // playing again since
    // The device that start-up opened, until the panel reports it; -1 otherwise.
    int openedAtStart = -1;
    bool shutDown = false;
};

} // namespace app
