// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <array>
#include <chrono>
#include <sndfile.h>

namespace app {
namespace {

SNDFILE* sndfile(void* f) {
    return static_cast<SNDFILE*>(f);
}

// The writer looks at the ring this often: 20 ms is under 900 samples, a sliver of the ring.
constexpr auto WriterPause = std::chrono::milliseconds(20);

} // namespace

std::string RecordingFolder() {
    // Set in the environment, it wins for the run over user-dirs.dirs, which Qt reads.
    if (const QString fromEnv = qEnvironmentVariable("XDG_MUSIC_DIR");
        !fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv))
        return QDir::cleanPath(fromEnv).toStdString();
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return (music.isEmpty() ? QDir::home().filePath("Music") : music).toStdString();
}

std::expected<std::unique_ptr<Recorder>, std::string>
Recorder::Start(std::shared_ptr<sound::LiveSource> source, const std::string& utf8Folder,
                std::chrono::system_clock::time_point now, std::size_t ringSamples) {
    const QString folder = QString::fromStdString(utf8Folder);
    if (!QDir().mkpath(folder))
        return std::unexpected("cannot make the folder " + utf8Folder);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    const QString stem =
        "Brimvale " + QDateTime::fromMSecsSinceEpoch(ms.count()).toString("yyyy-MM-dd HH-mm-ss");
    QString path = QDir(folder).filePath(stem + ".wav");
    // Two takes in one second: the second gets a number rather than replacing the first.
    for (int n = 2; QFile::exists(path); ++n)
        path = QDir(folder).filePath(QString("%1 (%2).wav").arg(stem).arg(n));
    SF_INFO info{};
    info.samplerate = int(audio::OutputStream::SampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return std::unexpected("cannot write " + path.toStdString() + ": " + sf_strerror(nullptr));
    // The header follows every write, so the file is a whole WAV at any moment.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return std::unique_ptr<Recorder>(
        new Recorder(std::move(source), path.toStdString(), file, ringSamples));
}

Recorder::Recorder(std::shared_ptr<sound::LiveSource> src, std::string p, void* f,
                   std::size_t ringSamples)
    : source(std::move(src)), path(std::move(p)), file(f),
      tap(std::make_shared<sound::RecordTap>(ringSamples)) {
    writer = std::jthread([this](std::stop_token stop) { writerLoop(stop); });
    source->SetTap(tap);
}

Recorder::~Recorder() {
    Stop();
}

void Recorder::Stop() {
    if (std::exchange(stopped, true))
        return;
    // Once SetTap returns no block writes to the ring: the writer's last drain takes it all.
    source->SetTap(nullptr);
    writer.request_stop();
    writer.join();
    sf_close(sndfile(file));
    file = nullptr;
}

std::string Recorder::Failure() const {
    std::lock_guard lock(failureMu);
    return failure;
}

bool Recorder::drain() {
    std::array<float, 4096> buf;
    while (const std::size_t n = tap->Pop(buf)) {
        if (failed)
            continue; // nothing more reaches the file; the ring must not count it as lost
        const sf_count_t done = sf_write_float(sndfile(file), buf.data(), sf_count_t(n));
        if (done > 0)
            written.fetch_add(done, std::memory_order_relaxed);
        if (done != sf_count_t(n)) {
            failed = true;
            std::lock_guard lock(failureMu);
            failure = "cannot write " + path + ": " + sf_strerror(sndfile(file));
        }
    }
    return !failed;
}

void Recorder::writerLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        drain();
        std::this_thread::sleep_for(WriterPause);
    }
    drain();
}

} // namespace app
