// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Audio and MIDI" dialog: backend, output device, microphone, buffer size with its
// latency, MIDI input, key layout and the sound options, each applied through its action as it
// is picked.

// Before any Qt header: Qt's keyword macros would rewrite the engine's names.
#include "app/device_supervisor.h"
#include "engine/sound_options.h"

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QDialog;
class QFormLayout;
class QLabel;
class QWidget;

namespace app {

struct AudioOptions;

// What the dialog's picks do.
struct AudioDialogActions {
    std::function<void(const std::string& name)> useBackend;
    std::function<void(int index)> useOutput; // -1: the default output
    std::function<void(int index)> useMic;
    std::function<void(std::uint32_t frames)> useBuffer; // 0: the safe ring ahead of the device
    std::function<void(const std::string& name)> useMidi;
    std::function<void(int index)> useKeyLayout; // 1: musical typing, else alternating rows
    std::function<void(const std::function<void(engine::SoundOptions&)>& change)> changeSound;
};

// What the dialog shows when it opens.
struct AudioDialogState {
    int micAt = -1;    // the microphone's row
    int keyLayout = 0; // 1: musical typing
};

// Event thread only.
class AudioDialog {
public:
    AudioDialog(QWidget* parent, AudioDialogActions actions);

    // Opens the dialog (or raises it) on what is in use now.
    QDialog* Open(const AudioOptions& options, const DeviceSupervisor& devices,
                  AudioDialogState state);
    // The dialog while it is open, or null.
    QDialog* Current() const;
    // The device lists changed: the microphone shows row `micAt` (-1: none).
    void ShowLists(const DeviceSupervisor& devices, int micAt);
    // The microphone in use is now input `index`.
    void ShowMic(int index);
    // The latency of the output's blocks of `renderFrames` (0: the player's blocks and ring).
    void ShowLatency(std::uint32_t renderFrames);
    // Says beside the backend when its server is away.
    void ShowBackendState(const AudioOptions& options, bool missing);
    // The sound fields show `now`, without reporting a change.
    void ShowSound(const engine::SoundOptions& now);

private:
    void addSoundFields(QFormLayout* form, const engine::SoundOptions& now);

    QWidget* parent;
    AudioDialogActions actions;
    QPointer<QDialog> dialog;
    QPointer<QComboBox> mic;
    QPointer<QComboBox> output;
    QPointer<QLabel> latency;
    QPointer<QLabel> backendStatus;
};

} // namespace app
