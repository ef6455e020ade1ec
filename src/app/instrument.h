#pragma once
// The instrument's life: the engine, the devices and the panel made at start-up in a fixed
// order, and released at shutdown in the reverse of how they could still be reached.

#include "audio/audio.h"
#include "audio/context.h"
#include "audio/mic.h"
#include "engine/vocoder_core.h"
#include "midi/input.h"
#include "sound/live_source.h"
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

// How the instrument meets its devices.
struct AudioOptions {
    std::vector<ma_backend> backends; // miniaudio's default order when empty
    // Frames per block and device period (see audio::ValidBufferFrames); 0: 2048-sample blocks
    // pulled by the player into a 4096-frame ring.
    std::uint32_t bufferFrames = 0;
    // The MIDI input to listen to (the command line's default is Auto).
    midi::System midi = midi::System::None;
};

// Everything the instrument owns while it runs. Event thread only.
class Instrument {
public:
    // The largest block the core renders at once; the output's longer requests come in pieces.
    static constexpr int MaxBlock = 2048;

    // Builds the engine, opens the audio context and the first microphone, builds the panel into
    // `window`, starts the sound, opens the MIDI input and sizes the window. Nothing here fails:
    // a missing device, stream or MIDI system is simply absent.
    explicit Instrument(QWidget* window, AudioOptions options = {});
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
    std::shared_ptr<audio::MicCapture> CurrentCapture() const { return current->Load(); }
    // The output stream, or null when it could not be opened.
    audio::VocoderAudio* Output() const { return output.get(); }
    const std::vector<std::string>& DeviceNames() const { return deviceNames; }

    // The panel's callbacks over this instrument's objects.
    ui::Callbacks PanelCallbacks();

private:
    void changeDevice(int index);
    void send(const engine::CoreEvent& e);
    // Lights or darkens a key of the on-screen keyboard from the event thread. Any thread.
    void showKey(std::uint8_t note, bool down);
    std::int64_t capturePeriod() const;

    const AudioOptions options;
    std::shared_ptr<engine::VocoderCore> core;
    audio::Context context; // null without audio
    std::vector<audio::InputDevice> devices;
    std::vector<std::string> deviceNames;
    std::shared_ptr<CaptureCell> current = std::make_shared<CaptureCell>();
    // The device that start-up opened, while the panel is built; -1 otherwise.
    int openedAtStart = -1;
    std::shared_ptr<sound::LiveSource> source;
    ui::AppUI ui;
    std::unique_ptr<audio::VocoderAudio> output;
    std::unique_ptr<midi::Input> midiInput; // null without MIDI
    bool shutDown = false;
};

// The whole program: the localisation, the application with its metadata, the window, the
// instrument on these devices and the event loop until the window closes. Returns the exit
// status. Main thread.
int Run(const AudioOptions& options = {});

} // namespace app
