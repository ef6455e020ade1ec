#pragma once
// The instrument's life: the engine, the devices and the panel made at start-up in a fixed
// order, and released at shutdown in the reverse of how they could still be reached.

#include "app/block_processor.h"
#include "audio/audio.h"
#include "audio/context.h"
#include "audio/mic.h"
#include "engine/vocoder.h"
#include "engine/voice.h"
#include "ui/layout.h"

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class QWidget;

namespace app {

// The microphone that the panel's device choice made current; shared by the level meter's task,
// the device change and the shutdown.
class CaptureCell {
public:
    // The current capture, or null. Any thread.
    std::shared_ptr<audio::MicCapture> Load() const;
    // Replaces the current capture and returns the one it held. Any thread.
    std::shared_ptr<audio::MicCapture> Exchange(std::shared_ptr<audio::MicCapture> next);

private:
    mutable std::mutex mu;
    std::shared_ptr<audio::MicCapture> capture;
};

// A band count from the panel's text: a decimal integer, or 16 for anything else. Any thread.
int BandCount(const std::string& text);

// Everything the instrument owns while it runs. Event thread only.
class Instrument {
public:
    // Builds the engine, opens the audio context on `backends` (miniaudio's default order when
    // empty) and the first microphone, builds the panel into `window`, starts the sound and
    // sizes the window. Nothing here fails: a missing device or stream is simply absent.
    explicit Instrument(QWidget* window, std::span<const ma_backend> backends = {});
    // Shuts down if Shutdown was not called.
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // Stops the panel's refresh tasks, closes the current capture, closes the output stream and
    // lets the audio context go. A second call does nothing.
    void Shutdown();

    const ui::AppUI& UI() const { return ui; }
    const std::shared_ptr<engine::VoiceManager>& Voices() const { return voiceManager; }
    const std::shared_ptr<engine::Vocoder>& Vocoder() const { return vocoder; }
    Settings& Cells() const { return *settings; }
    // The capture that is current now, or null.
    std::shared_ptr<audio::MicCapture> CurrentCapture() const { return current->Load(); }
    // The output stream, or null when it could not be opened.
    audio::VocoderAudio* Output() const { return output.get(); }
    const std::vector<std::string>& DeviceNames() const { return deviceNames; }

    // The panel's callbacks over this instrument's objects.
    ui::Callbacks PanelCallbacks();

private:
    void changeDevice(int index);

    std::shared_ptr<engine::VoiceManager> voiceManager;
    std::shared_ptr<engine::Vocoder> vocoder;
    std::shared_ptr<Settings> settings;
    audio::Context context; // null without audio
    std::vector<audio::InputDevice> devices;
    std::vector<std::string> deviceNames;
    std::shared_ptr<CaptureCell> current = std::make_shared<CaptureCell>();
    // The device that start-up opened, while the panel is built; -1 otherwise.
    int openedAtStart = -1;
    std::shared_ptr<vocoderProcessor> processor;
    ui::AppUI ui;
    std::unique_ptr<audio::VocoderAudio> output;
    bool shutDown = false;
};

// The whole program: the localisation, the application with its metadata, the window, the
// instrument and the event loop until the window closes. Reads no command line. Returns the
// exit status. Main thread.
int Run();

} // namespace app
