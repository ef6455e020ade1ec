// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instrument's life: the engine, the devices and the panel made at start-up in a fixed
// order, and released at shutdown in the reverse of how they could still be reached.

#include "app/recorder.h"
#include "app/settings.h"
#include "audio/context.h"
#include "audio/device_watch.h"
#include "audio/jack_server.h"
#include "audio/mic.h"
#include "audio/output_stream.h"
#include "engine/vocoder_core.h"
#include "midi/input.h"
#include "sound/live_source.h"
#include "ui/layout.h"

#include <QPointer>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QFormLayout;
class QLabel;
class QMenuBar;
class QObject;
class QTimer;
class QWidget;

namespace app {

class PatchControl;

// The live source's microphone as the capture that the instrument made it from, or null.
// Any thread but the audio thread.
std::shared_ptr<audio::MicCapture> CaptureOf(std::shared_ptr<audio::Microphone> mic);

// A band count from the panel's text: a decimal integer, or the default for anything else. Any
// thread.
int BandCount(const std::string& text);

// How the instrument meets its devices.
struct AudioOptions {
    std::vector<ma_backend> backends; // miniaudio's default order when empty
    // Frames per block and device period (see audio::ValidBufferFrames); 0: 2048-sample blocks
    // pulled by the player into a 4096-frame ring.
    std::uint32_t bufferFrames = 0;
    // The MIDI input to listen to (the command line's default is Auto).
    midi::System midi = midi::System::None;
    // Whether JACK ports are connected to the server's physical ones (--no-connect: false).
    bool connectJack = true;
    // The sound options the core starts with; the dialog changes them.
    engine::SoundOptions sound{};
};

// Where the instrument keeps what it remembers, and what it found there at start.
struct Memory {
    std::string path;
    Settings settings;
};

// Everything the instrument owns while it runs. Event thread only.
class Instrument {
public:
    // The largest block the core renders at once; the output's longer requests come in pieces.
    static constexpr int MaxBlock = params::BlockSamples;

    // Builds the engine, opens the audio context and the first microphone, builds the panel into
    // `window`, starts the sound, opens the MIDI input and sizes the window. Nothing here fails:
    // a missing device, stream or MIDI system is simply absent. With a memory, the panel, the
    // microphone and the window start as remembered, and each change is written back; the audio
    // options are taken as given, so that the command line's are never written.
    explicit Instrument(QWidget* window, AudioOptions options = {},
                        std::optional<Memory> memory = std::nullopt);
    // The same on `backends` with the default buffer.
    Instrument(QWidget* window, std::span<const ma_backend> backends)
        : Instrument(window, AudioOptions{{backends.begin(), backends.end()}, 0}) {}
    // Shuts down if Shutdown was not called.
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // Closes the MIDI input (its keys go dark), stops the panel's refresh tasks, closes the
    // current capture, closes the output stream and lets the audio context go. A second call
    // does nothing.
    void Shutdown();

    const ui::AppUI& UI() const { return ui; }
    // The real-time core that makes the sound; the panel's changes reach it through its inbox.
    const std::shared_ptr<engine::VocoderCore>& Core() const { return core; }
    // The capture that is current now, or null.
    std::shared_ptr<audio::MicCapture> CurrentCapture() const { return CaptureOf(source->Mic()); }
    // The output stream, or null when it could not be opened.
    audio::OutputStream* Output() const { return output.get(); }
    const std::vector<std::string>& DeviceNames() const { return deviceNames; }
    // The current backend's output devices, as the dialog lists them after its "default" row.
    const std::vector<std::string>& OutputNames() const { return outputNames; }
    // Whether the output has stopped or gone and is waiting to be reopened.
    bool OutputLost() const { return outputLost; }
    // Why the microphone could not be opened; empty while it is open or none is chosen.
    const std::string& MicUnavailable() const { return micMissing; }
    // Whether the chosen backend could not start (its server is away) and is looked for again.
    bool BackendMissing() const { return backendMissing; }
    // The frames per block that the output renders in its own callback: the buffer size given,
    // or under JACK one cycle of the server; 0: the player's blocks and ring.
    std::uint32_t RenderFrames() const;

    // The panel's callbacks over this instrument's objects.
    ui::Callbacks PanelCallbacks();

    // Starts or stops a take of what the output plays; a take that cannot start says why in a
    // message beside the window and on stderr. The menu's Record item follows. Event thread.
    void SetRecording(bool on);
    // The take in progress, or null.
    const Recorder* Recording() const { return recorder.get(); }
    // Where takes go (the XDG music directory unless set), and their ring's room in samples.
    void SetRecordingFolder(const std::string& folder,
                            std::size_t ringSamples = Recorder::RingSamples) {
        recordingFolder = folder;
        recordingRing = ringSamples;
    }
    // The window's menu bar and its Record item.
    QMenuBar* MenuBar() const { return menuBar; }
    QAction* RecordAction() const { return recordAction; }

    // Opens the "Audio and MIDI" dialog (or raises it): backend, output device, microphone,
    // buffer size, MIDI input and the sound options, each applied as it is picked. Event thread.
    QDialog* OpenAudioDialog();
    // The audio options in use now.
    const AudioOptions& CurrentOptions() const { return options; }

    // What is remembered now, or null without a memory.
    const Settings* Remembered() const { return memory ? &memory->settings : nullptr; }
    // Writes a change that is waiting for its moment now. Without a memory does nothing.
    void SaveNow();

    // The patches: the selector, Open and Save, the modified mark, program changes.
    PatchControl& Patches() { return *patches; }
    const PatchControl& Patches() const { return *patches; }

private:
    // A pick sets the sound through the same paths as the panel and the dialog.
    friend class PatchControl;

    // Notes a change of the remembered settings; the file is written shortly after, once for a
    // burst of changes (a knob's drag).
    void remember(const std::function<void(Settings&)>& change);
    void buildMenu();
    // Opens the output stream on the current options and the chosen output device (the default
    // when that is absent or will not open); none when it cannot. Event thread.
    void openOutput();
    // Applies the dialog's output pick: -1 the default, else an index into outputNames.
    void useOutput(int index);
    // Takes the lists of devices that the watch found (nothing while they cannot be had).
    void refreshDevices(const std::optional<audio::DeviceLists>& lists);
    // Every quarter second: an output that stopped is said and reopened, a microphone that
    // stopped is reopened once it is listed. Event thread.
    void checkDevices();
    void startDeviceWatch();
    void openMidi();
    // Applies a dialog's pick. Event thread.
    void useBackend(const std::string& name);
    // Opens the current backend's context, devices, output and MIDI afresh; a backend that cannot
    // start is said once and looked for again now and then. Event thread.
    void startBackend();
    // Reads the JACK server's cycle when the context is JACK's.
    void probeJack();
    // Says once, on stderr and in the title, that the microphone cannot be had and why; an empty
    // reason says that it is back.
    void showMicState(const std::string& why);
    void showBackendState();
    // Says in one line when the JACK server's period is longer than the buffer size asks.
    void checkJackPeriod();
    void useBuffer(std::uint32_t frames);
    void useMidi(const std::string& name);
    // Sends the sound options' change to the core and remembers the changed fields alone, so
    // that the command line's values stay unwritten.
    void changeSound(const std::function<void(engine::SoundOptions&)>& change);
    void addSoundFields(QFormLayout* form);
    void showLatency();
    // Looks at the take: a failed write ends it, lost samples are reported. Event thread.
    void watchRecording();
    void showTitle();
    // The take's running time while it records, where the last one went once it stopped.
    void showRecordStatus();
    void warn(const std::string& text);

    void changeDevice(int index);
    void send(const engine::CoreEvent& e);
    // Lights or darkens a key of the on-screen keyboard from the event thread. Any thread.
    void showKey(std::uint8_t note, bool down);
    std::int64_t capturePeriod() const;

    AudioOptions options;
    std::shared_ptr<engine::VocoderCore> core;
    audio::Context context; // null without audio
    std::vector<audio::Device> devices;
    std::vector<std::string> deviceNames;
    std::vector<audio::Device> outputs;
    std::vector<std::string> outputNames;
    audio::DeviceChoice micChoice;    // the user's pick, kept while that device is away
    audio::DeviceChoice outputChoice; // an empty name: the default output
    bool outputOnChoice = false;      // the stream plays on outputChoice, not a fallback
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
    // The device that start-up opened, while the panel is built; -1 otherwise.
    int openedAtStart = -1;
    std::shared_ptr<sound::LiveSource> source;
    ui::AppUI ui;
    std::unique_ptr<audio::OutputStream> output;
    std::unique_ptr<midi::Input> midiInput; // null without MIDI
    std::optional<Memory> memory;
    QWidget* window;
    std::unique_ptr<QTimer> saveTimer;
    std::unique_ptr<QObject> geometryWatch;
    bool savePending = false;
    bool saveFailed = false;
    QMenuBar* menuBar = nullptr;
    QAction* recordAction = nullptr;
    std::string recordingFolder = RecordingFolder();
    std::size_t recordingRing = Recorder::RingSamples;
    std::string baseTitle;
    std::unique_ptr<Recorder> recorder;
    std::string lastTake; // the path of the take that stopped last
    QPointer<QLabel> recordStatus;
    std::unique_ptr<QTimer> recordWatch;
    std::int64_t droppedShown = 0;
    QPointer<QDialog> audioDialog;
    QPointer<QComboBox> dialogMic;
    QPointer<QComboBox> dialogOutput;
    QPointer<QLabel> latency;
    QPointer<QLabel> backendStatus;
    std::unique_ptr<PatchControl> patches;
    bool shutDown = false;
};

// The whole program: the localisation, the application with its metadata, the window, the
// instrument on these devices and the event loop until the window closes. Returns the exit
// status. Main thread.
// With a memory, the window and the panel start as remembered and changes are saved.
int Run(const AudioOptions& options = {}, std::optional<Memory> memory = std::nullopt);

} // namespace app
