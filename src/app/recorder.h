// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A take: what the output plays, written by a thread of its own to a 32-bit float mono WAV.

#include "sound/live_source.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace app {

class Recorder {
public:
    // Ring room: about six seconds at 44100 Hz, far more than a writer's worst pause.
    static constexpr std::size_t RingSamples = 1 << 18;

    // Opens "Brimvale YYYY-MM-DD HH-MM-SS.wav" (`now` in local time) in `folder` (UTF-8), made
    // when missing, and starts taking what `source` renders. The failure says why in one line.
    // Event thread.
    static std::expected<std::unique_ptr<Recorder>, std::string>
    Start(std::shared_ptr<sound::LiveSource> source, const std::string& folder,
          std::chrono::system_clock::time_point now, std::size_t ringSamples = RingSamples);
    // Stops as Stop does.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Detaches from the source, writes what the ring still holds and closes the file, which is
    // then a whole WAV. A second call does nothing. Event thread.
    void Stop();

    const std::string& Path() const { return path; }
    // Samples written to the file so far. Any thread.
    std::int64_t Written() const { return written.load(std::memory_order_relaxed); }
    // Samples lost because the writer fell behind. Any thread.
    std::int64_t Dropped() const { return tap->Dropped(); }
    // Why writing failed (a full disk, say), or empty while it has not. Any thread.
    std::string Failure() const;

private:
    Recorder(std::shared_ptr<sound::LiveSource> source, std::string path, void* file,
             std::size_t ringSamples);
    void writerLoop(std::stop_token stop);
    // Moves what the ring holds into the file; false once a write fell short. Writer thread.
    bool drain();

    const std::shared_ptr<sound::LiveSource> source;
    const std::string path;
    void* file; // SNDFILE*, the writer's until it is joined
    std::shared_ptr<sound::RecordTap> tap;
    std::atomic<std::int64_t> written{0};
    mutable std::mutex failureMu;
    std::string failure;
    bool failed = false; // writer thread's
    bool stopped = false;
    std::jthread writer;
};

// Where takes go: $XDG_MUSIC_DIR when it is an absolute path, else the XDG music directory of
// user-dirs.dirs, ~/Music when that is unset. Any thread.
std::string RecordingFolder();

} // namespace app
