// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The voice recording, read as the render's microphone: one mono stream at 44100 Hz.

#include "audio/source.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;
// NOLINTNEXTLINE(readability-identifier-naming): libsamplerate's own name
typedef struct SRC_STATE_tag SRC_STATE;

namespace render {

// A voice file read in order, its channels mixed down to mono (their mean) and resampled to
// 44100 Hz where its rate differs. It is streamed, so a long recording costs no memory. Used by
// one thread at a time (the render's).
class VoiceFile final : public audio::Microphone {
public:
    VoiceFile(const VoiceFile&) = delete;
    VoiceFile& operator=(const VoiceFile&) = delete;
    ~VoiceFile() override;

    // Samples of the voice at 44100 Hz: the file's frames scaled by 44100 / its rate, rounded.
    std::int64_t Length() const { return length; }
    // The file's own sample rate in Hz and its channel count.
    int SourceRate() const { return rate; }
    int Channels() const { return channels; }

    // Fills `out` with the next samples of the voice, zeros past its end or after a read error,
    // and returns its length.
    std::size_t Read(std::span<double> out) override;
    // Why reading failed (the file ended before its length, or could not be decoded), or empty.
    const std::string& Error() const { return error; }

private:
    friend std::expected<std::unique_ptr<VoiceFile>, std::string>
    OpenVoiceFile(const std::string& path);
    VoiceFile() = default;

    std::size_t readMono(std::span<double> out); // next file frames as mono, 0 at the end
    std::size_t pullResampled(std::span<double> out);
    void fail(const std::string& why);

    std::string path;
    SNDFILE* file = nullptr;
    SRC_STATE* resampler = nullptr;
    int rate = 0;
    int channels = 0;
    std::int64_t frames = 0; // frames in the file
    std::int64_t framesRead = 0;
    std::int64_t length = 0; // samples handed out in all, at 44100 Hz
    std::int64_t produced = 0;
    bool inputEnded = false;
    std::string error;
    std::vector<double> interleaved; // one read of the file
    std::vector<double> mono;
    std::vector<float> pending; // file samples that wait for the resampler
    std::size_t pendingPos = 0;
    std::vector<float> resampled;
};

// Opens the voice file at `path` (any format libsndfile reads) for reading. A missing or
// unreadable file, a format it cannot read, a file without frames or a sample rate that cannot
// be converted gives one line that says so. Any thread.
std::expected<std::unique_ptr<VoiceFile>, std::string> OpenVoiceFile(const std::string& path);

} // namespace render
