// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_menu.h"

#include "app/metadata.h"
#include "i18n/i18n.h"
#include "params/audio_constants.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <iostream>

namespace app {
namespace {

// How often a take's writer is looked at for a failure or lost samples.
constexpr int RecordWatchMs = 250;

// The text is looked up at the moment of the call, so a label keeps the language that was in force
// when it was built.
QString tr(std::string_view msgid) {
    return QString::fromStdString(i18n::T(msgid));
}

} // namespace

// Builds the menus from top to bottom, so the caller's File items come before Record and Quit. The
// window owns the bar and its actions, while the Record handler holds a plain pointer to this
// object, which therefore has to live as long as that item can be used.
WindowMenu::WindowMenu(QWidget* window, std::shared_ptr<sound::LiveSource> source,
                       const std::function<void(QMenu*)>& addFileItems,
                       std::function<void()> openAudioDialog)
    : window(window), source(std::move(source)) {
    bar = new QMenuBar(window);
    // Letter keys play: the menus never take the keyboard from the piano.
    bar->setFocusPolicy(Qt::NoFocus);
    QMenu* file = bar->addMenu(tr("File"));
    addFileItems(file);
    file->addSeparator();
    recordAction = file->addAction(tr("Record"));
    recordAction->setCheckable(true);
    recordAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // Connected to triggered, not toggled: setChecked does not emit triggered, so SetRecording can
    // correct the tick without calling itself.
    QObject::connect(recordAction, &QAction::triggered, [this](bool on) { SetRecording(on); });
    QAction* quit = file->addAction(tr("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    // Quit takes the same way out as the window's close button, so the window's close handling
    // runs for both.
    QObject::connect(quit, &QAction::triggered, window, &QWidget::close);
    QMenu* settings = bar->addMenu(tr("Settings"));
    QAction* audioAndMidi = settings->addAction(tr("Audio and MIDI\u2026"));
    QObject::connect(audioAndMidi, &QAction::triggered, std::move(openAudioDialog));
    QMenu* help = bar->addMenu(tr("Help"));
    QAction* about = help->addAction(tr("About Brimvale"));
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, [window] {
        auto* box = new QMessageBox(
            QMessageBox::Information, tr("About Brimvale"),
            "Brimvale " + QString::fromUtf8(AppVersion.data(), qsizetype(AppVersion.size())),
            QMessageBox::Ok, window);
        box->setInformativeText(
            tr("A real-time polyphonic channel vocoder.") + "\n" +
            tr("Licence: %1")
                .arg(QString::fromUtf8(AppLicence.data(), qsizetype(AppLicence.size()))));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open returns at once and the box deletes itself when closed, so the event loop is not
        // nested while it is up.
        box->open();
    });
    // The take's state sits at the bar's end, where it changes no layout.
    recordStatus = new QLabel;
    recordStatus->setObjectName("recordStatus");
    recordStatus->setTextFormat(Qt::RichText);
    recordStatus->setContentsMargins(0, 0, 8, 0);
    // The bar takes ownership of the label. The label can thus go before this object does, which
    // is why it is held in a QPointer and tested before use.
    bar->setCornerWidget(recordStatus, Qt::TopRightCorner);
    if (window->layout())
        window->layout()->setMenuBar(bar);
}

WindowMenu::~WindowMenu() = default;

void WindowMenu::showRecordStatus() {
    if (!recordStatus)
        return;
    if (recorder) {
        // Whole seconds, rounded down from the samples written. 65 seconds show as 1:05, because
        // the second part is padded to two digits.
        const std::int64_t seconds = recorder->Written() / std::int64_t(params::SampleRate);
        const QString time =
            QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
        recordStatus->setText("<span style='color:#d01010'>\u25CF</span> " +
                              tr("Recording %1").arg(time).toHtmlEscaped());
        recordStatus->setToolTip(QString::fromStdString(recorder->Path()));
    } else if (!lastTake.empty()) {
        const QString path = QString::fromStdString(lastTake);
        // The name whole where it fits; the folder gives way first.
        const QString shown = recordStatus->fontMetrics().elidedText(
            tr("Saved to %1").arg(QDir::toNativeSeparators(path)), Qt::ElideMiddle, 480);
        // Escaped after the shortening, not before, so that the cut cannot fall inside an entity
        // such as &amp;.
        recordStatus->setText(shown.toHtmlEscaped());
        recordStatus->setToolTip(path);
    }
    recordStatus->adjustSize();
    bar->adjustSize();
}

void WindowMenu::SetRecording(bool on) {
    // A click has already flipped the tick by the time this runs. When nothing is to change, or a
    // start comes after shutdown, the tick is set back to what is really happening.
    if (on == bool(recorder) || (on && shutDown)) {
        recordAction->setChecked(bool(recorder));
        return;
    }
    if (on) {
        auto take = Recorder::Start(source, recordingFolder, std::chrono::system_clock::now(),
                                    recordingRing);
        if (!take) {
            recordAction->setChecked(false);
            warn(tr("Cannot record"), take.error());
            return;
        }
        recorder = std::move(*take);
        droppedShown = 0;
        recordWatch = std::make_unique<QTimer>();
        recordWatch->setInterval(RecordWatchMs);
        QObject::connect(recordWatch.get(), &QTimer::timeout, [this] { watchRecording(); });
        recordWatch->start();
        std::cerr << "brimvale: recording to " << recorder->Path() << '\n';
        lastTake.clear();
    } else {
        // This may run inside the watch's own timeout: it goes once that has returned.
        if (recordWatch) {
            recordWatch->stop();
            // Releasing the pointer also leaves recordWatch null, which watchRecording reads as a
            // sign that the take is already being stopped.
            recordWatch.release()->deleteLater();
        }
        recorder->Stop();
        // One last look picks up samples lost since the timer's last tick. It has to come before
        // the reset, as it reads the recorder, and with recordWatch null it cannot call back into
        // this function.
        watchRecording();
        lastTake = recorder->Path();
        std::cerr << "brimvale: the recording is saved in " << lastTake << '\n';
        recorder.reset();
    }
    recordAction->setChecked(bool(recorder));
    showTitle();
    showRecordStatus();
}

void WindowMenu::watchRecording() {
    if (!recorder)
        return;
    showRecordStatus();
    // The count is a running total and is reported only when it grows: readings of 0, 512, 512 and
    // 900 give two messages, at 512 and at 900.
    if (const std::int64_t lost = recorder->Dropped(); lost > droppedShown) {
        droppedShown = lost;
        std::cerr << "brimvale: the recording has lost " << lost
                  << " samples: the disk is too slow\n";
        showTitle();
    }
    // The reason is copied first because SetRecording(false) destroys the recorder that gave it.
    if (const std::string why = recorder->Failure(); !why.empty() && recordWatch) {
        SetRecording(false);
        warn(tr("Recording stopped"), why);
    }
}

void WindowMenu::ShowDevices(bool lost, bool missing) {
    outputLost = lost;
    micMissing = missing;
    showTitle();
}

void WindowMenu::showTitle() {
    // The plain title is taken once, before anything is appended. Reading it back from the window
    // each time would pile up the additions, as in "Recording" twice.
    if (baseTitle.empty())
        baseTitle = window->windowTitle().isEmpty() ? std::string(AppName)
                                                    : window->windowTitle().toStdString();
    QString title = QString::fromStdString(baseTitle);
    if (outputLost)
        title += " \u2014 " + tr("No sound output");
    if (micMissing)
        title += " \u2014 " + tr("No microphone");
    if (recorder)
        title += " \u2014 " + tr("Recording");
    // The additions keep a fixed order, so a take that lost 512 samples without a microphone
    // reads: title, No microphone, Recording, Samples lost: 512.
    if (recorder && droppedShown > 0)
        title += " \u2014 " + tr("Samples lost: %1").arg(droppedShown);
    window->setWindowTitle(title);
}

void WindowMenu::warn(const QString& title, const std::string& text) {
    std::cerr << "brimvale: " << text << '\n';
    auto* box = new QMessageBox(QMessageBox::Warning, title, QString::fromStdString(text),
                                QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void WindowMenu::Shutdown() {
    // The take is stopped through the usual path, so the label, the title and the tick follow. A
    // second call finds no recorder and changes nothing.
    if (recorder)
        SetRecording(false);
    shutDown = true;
}

} // namespace app
