// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's menu bar, the takes that its Record item starts and stops, and the window title
// that says what is going on (no sound output, no microphone, recording, samples lost).

#include "app/recorder.h"
#include "sound/live_source.h"

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QString;
class QTimer;
class QWidget;

namespace app {

// Event thread only.
class WindowMenu {
public:
    // Builds the menu bar into `window`'s layout. `addFileItems` adds its items to the File menu
    // before Record; Settings › Audio and MIDI calls `openAudioDialog`. Takes record what
    // `source` plays.
    WindowMenu(QWidget* window, std::shared_ptr<sound::LiveSource> source,
               const std::function<void(QMenu*)>& addFileItems,
               std::function<void()> openAudioDialog);
    ~WindowMenu();
    WindowMenu(const WindowMenu&) = delete;
    WindowMenu& operator=(const WindowMenu&) = delete;

    QMenuBar* Bar() const { return bar; }
    QAction* RecordAction() const { return recordAction; }

    // Starts or stops a take; a take that cannot start says why in a message beside the window
    // and on stderr. The Record item follows.
    void SetRecording(bool on);
    // The take in progress, or null.
    const Recorder* Recording() const { return recorder.get(); }
    void SetRecordingFolder(const std::string& folder, std::size_t ringSamples) {
        recordingFolder = folder;
        recordingRing = ringSamples;
    }
    // The title says while the output is lost and while the microphone is missing.
    void ShowDevices(bool outputLost, bool micMissing);
    // Finishes a take in progress, so that its file is whole, and starts none after.
    void Shutdown();

private:
    // Looks at the take: a failed write ends it, lost samples are reported.
    void watchRecording();
    void showTitle();
    // The take's running time while it records, where the last one went once it stopped.
    void showRecordStatus();
    // A message box titled `title` beside the window, and the same on stderr.
    void warn(const QString& title, const std::string& text);

    QWidget* window;
    std::shared_ptr<sound::LiveSource> source;
    QMenuBar* bar = nullptr;
    QAction* recordAction = nullptr;
    std::string recordingFolder = RecordingFolder();
    std::size_t recordingRing = Recorder::RingSamples;
    std::string baseTitle;
    std::unique_ptr<Recorder> recorder;
    std::string lastTake; // the path of the take that stopped last
    QPointer<QLabel> recordStatus;
    std::unique_ptr<QTimer> recordWatch;
    std::int64_t droppedShown = 0;
    bool outputLost = false;
    bool micMissing = false;
    bool shutDown = false;
};

} // namespace app
