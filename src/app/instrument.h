// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instrument's life: the engine, the devices and the panel made at start-up in a fixed
// order, and released at shutdown in the reverse of how they could still be reached.

#include "app/audio_dialog.h"
#include "app/device_supervisor.h"
#include "app/recorder.h"
#include "app/settings.h"
#include "app/settings_writer.h"
#include "app/window_menu.h"
#include "engine/vocoder_core.h"
#include "midi/input.h"
#include "sound/live_source.h"
#include "ui/layout.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QMenuBar;
class QObject;
class QWidget;

namespace app {

class PatchControl;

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
    audio::OutputStream* Output() const { return devices->Output(); }
    const std::vector<std::string>& DeviceNames() const { return devices->DeviceNames(); }
    // The current backend's output devices, as the dialog lists them after its "default" row.
    const std::vector<std::string>& OutputNames() const { return devices->OutputNames(); }
    // Whether the output has stopped or gone and is waiting to be reopened.
    bool OutputLost() const { return devices->OutputLost(); }
    // Why the microphone could not be opened; empty while it is open or none is chosen.
    const std::string& MicUnavailable() const { return devices->MicUnavailable(); }
    // Whether the chosen backend could not start (its server is away) and is looked for again.
    bool BackendMissing() const { return devices->BackendMissing(); }
    // The frames per block that the output renders in its own callback: the buffer size given,
    // or under JACK one cycle of the server; 0: the player's blocks and ring.
    std::uint32_t RenderFrames() const { return devices->RenderFrames(); }

    // The panel's callbacks over this instrument's objects.
    ui::Callbacks PanelCallbacks();

    // Starts or stops a take of what the output plays; a take that cannot start says why in a
    // message beside the window and on stderr. The menu's Record item follows. Event thread.
    void SetRecording(bool on) { menu->SetRecording(on); }
    // The take in progress, or null.
    const Recorder* Recording() const { return menu->Recording(); }
    // Where takes go (the XDG music directory unless set), and their ring's room in samples.
    void SetRecordingFolder(const std::string& folder,
                            std::size_t ringSamples = Recorder::RingSamples) {
        menu->SetRecordingFolder(folder, ringSamples);
    }
    // The window's menu bar and its Record item.
    QMenuBar* MenuBar() const { return menu->Bar(); }
    QAction* RecordAction() const { return menu->RecordAction(); }

    // Opens the "Audio and MIDI" dialog (or raises it): backend, output device, microphone,
    // buffer size, MIDI input and the sound options, each applied as it is picked. Event thread.
    QDialog* OpenAudioDialog();
    // The audio options in use now.
    const AudioOptions& CurrentOptions() const { return options; }

    // What is remembered now, or null without a memory.
    const Settings* Remembered() const { return writer.Current(); }
    // Writes a change that is waiting for its moment now. Without a memory does nothing.
    void SaveNow() { writer.SaveNow(); }

    // The patches: the selector, Open and Save, the modified mark, program changes.
    PatchControl& Patches() { return *patches; }
    const PatchControl& Patches() const { return *patches; }

private:
    // A pick sets the sound through the same paths as the panel and the dialog.
    friend class PatchControl;

    // Notes a change of the remembered settings; the file is written shortly after, once for a
    // burst of changes (a knob's drag).
    void remember(const std::function<void(Settings&)>& change) { writer.Remember(change); }
    DeviceListener deviceListener();
    AudioDialogActions dialogActions();
    // The title and the dialog say how the devices stand.
    void showDeviceState();
    void openMidi();
    // Reopens the output on `frames` (0: the safe ring), then the microphone on its period.
    void useBuffer(std::uint32_t frames);
    void useMidi(const std::string& name);
    // The panel's and the dialog's microphone pick.
    void changeDevice(int index);
    // Sends the sound options' change to the core and remembers the changed fields alone, so
    // that the command line's values stay unwritten.
    void changeSound(const std::function<void(engine::SoundOptions&)>& change);
    void send(const engine::CoreEvent& e);
    // Lights or darkens a key of the on-screen keyboard from the event thread. Any thread.
    void showKey(std::uint8_t note, bool down);

    AudioOptions options;
    std::shared_ptr<engine::VocoderCore> core;
    SettingsWriter writer;
    QWidget* window;
    std::shared_ptr<sound::LiveSource> source;
    std::unique_ptr<DeviceSupervisor> devices;
    AudioDialog dialog;
    ui::AppUI ui;
    std::unique_ptr<midi::Input> midiInput; // null without MIDI
    std::unique_ptr<QObject> geometryWatch;
    std::unique_ptr<WindowMenu> menu;
    std::unique_ptr<PatchControl> patches;
    bool shutDown = false;
};

// The whole program: the localisation, the application with its metadata, the window, the
// instrument on these devices and the event loop until the window closes. Returns the exit
// status. Main thread.
// With a memory, the window and the panel start as remembered and changes are saved.
int Run(const AudioOptions& options = {}, std::optional<Memory> memory = std::nullopt);

} // namespace app
