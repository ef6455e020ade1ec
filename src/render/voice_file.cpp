// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/voice_file.h"

#include "render/notes.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace render {
namespace {

// Opening a voice reads the file's header, fixes the output length at 44100 Hz and creates a
// converter only where the rates differ. Read then takes samples straight from readMono, or
// through pullResampled, which feeds readMono's chunks to the converter and keeps what it has not
// consumed. `produced` against `length` ends the stream, while `framesRead` against `frames` tells
// a real end from a broken file. The first failure stays in `error` and turns the rest into
// silence.
constexpr std::size_t ChunkFrames = 4096; // frames per read of the file

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

} // namespace

std::expected<std::unique_ptr<VoiceFile>, std::string> OpenVoiceFile(const std::string& path) {
    // The object owns both handles from the start, so each early return below releases them
    // through the destructor.
    std::unique_ptr<VoiceFile> v(new VoiceFile());
    v->path = path;
    SF_INFO info{};
    v->file = sf_open(path.c_str(), SFM_READ, &info);
    if (!v->file)
        return std::unexpected("cannot read voice file " + quoted(path) + ": " +
                               sf_strerror(nullptr));
    v->rate = info.samplerate;
    v->channels = info.channels;
    v->frames = info.frames;
    if (v->frames <= 0 || v->channels <= 0)
        return std::unexpected("voice file " + quoted(path) + " holds no audio");
    // In floating point a rate of 0 gives infinity instead of a trap, and the next test turns it
    // away.
    const double ratio = SampleRate / double(v->rate);
    if (v->rate <= 0 || !src_is_valid_ratio(ratio))
        return std::unexpected("voice file " + quoted(path) + " has a sample rate of " +
                               std::to_string(v->rate) + " Hz, which cannot be converted");
    // 24000 frames at 48000 Hz give 24000 * 0.91875 = 22050 samples. A single frame at 96000 Hz
    // gives 0.46, which rounds to 0 and is refused.
    v->length = std::llround(double(v->frames) * ratio);
    if (v->length <= 0)
        return std::unexpected("voice file " + quoted(path) + " holds no audio");
    if (v->rate != int(SampleRate)) {
        int err = 0;
        // The fastest sinc converter still passes 80% of the band flat, far above the vocoder's
        // top band at 12 kHz, and costs a fraction of the finer ones.
        v->resampler = src_new(SRC_SINC_FASTEST, 1, &err);
        if (!v->resampler)
            return std::unexpected(std::string("cannot resample the voice: ") + src_strerror(err));
    }
    v->interleaved.resize(ChunkFrames * std::size_t(v->channels));
    return v;
}

VoiceFile::~VoiceFile() {
    if (resampler)
        src_delete(resampler);
    if (file)
        sf_close(file);
}

std::size_t VoiceFile::Read(std::span<double> out) {
    std::size_t done = 0;
    while (done < out.size() && produced < length && error.empty()) {
        // The cap at `length - produced` drops whatever the converter would yield beyond the
        // rounded length.
        const auto want = std::size_t(std::min<std::int64_t>(out.size() - done, length - produced));
        const std::size_t got =
            resampler ? pullResampled(out.subspan(done, want)) : readMono(out.subspan(done, want));
        // Zero means the end or an error; without the break an early end would loop forever.
        if (got == 0)
            break;
        done += got;
        produced += std::int64_t(got);
    }
    // The resampler may fall a sample or two short of the rounded length: those are silence.
    std::fill(out.begin() + std::ptrdiff_t(done), out.end(), 0.0);
    return out.size();
}

std::size_t VoiceFile::readMono(std::span<double> out) {
    // `interleaved` holds ChunkFrames frames, so one call never reads more and Read has to loop.
    const auto want = sf_count_t(std::min(out.size(), ChunkFrames));
    const sf_count_t got = want > 0 ? sf_readf_double(file, interleaved.data(), want) : 0;
    if (got > 0)
        framesRead += got;
    else if (framesRead < frames)
        fail(sf_error(file) != SF_ERR_NO_ERROR ? sf_strerror(file) : "it ended early");
    const auto ch = std::size_t(channels);
    for (std::size_t i = 0; i < std::size_t(std::max<sf_count_t>(got, 0)); ++i) {
        double sum = 0;
        for (std::size_t c = 0; c < ch; ++c)
            sum += interleaved[i * ch + c];
        out[i] = sum / double(ch);
    }
    return std::size_t(std::max<sf_count_t>(got, 0));
}

std::size_t VoiceFile::pullResampled(std::span<double> out) {
    resampled.resize(std::max(resampled.size(), std::min(out.size(), ChunkFrames)));
    for (;;) {
        // Refills only once the converter has used up the last chunk, since assign overwrites
        // `pending`.
        if (pendingPos == pending.size() && !inputEnded) {
            mono.resize(ChunkFrames);
            const std::size_t got = readMono(mono);
            // readMono returns 0 for a failure too, so this must come before that 0 is taken as
            // the end.
            if (!error.empty())
                return 0;
            inputEnded = got == 0;
            pending.assign(mono.begin(), mono.begin() + std::ptrdiff_t(got));
            pendingPos = 0;
        }
        SRC_DATA d{};
        d.data_in = pending.data() + pendingPos;
        d.input_frames = long(pending.size() - pendingPos);
        d.data_out = resampled.data();
        d.output_frames = long(std::min(out.size(), resampled.size()));
        // Once set, the converter flushes the samples its filter still holds back.
        d.end_of_input = inputEnded ? 1 : 0;
        d.src_ratio = SampleRate / double(rate);
        if (const int err = src_process(resampler, &d); err != 0) {
            fail(src_strerror(err));
            return 0;
        }
        pendingPos += std::size_t(d.input_frames_used);
        std::copy_n(resampled.begin(), d.output_frames_gen, out.begin());
        // Input may be consumed with no output yet, as while the filter fills, so the loop goes on
        // until samples come or the flush is done.
        if (d.output_frames_gen > 0 || (inputEnded && d.input_frames_used == 0))
            return std::size_t(d.output_frames_gen);
    }
}

void VoiceFile::fail(const std::string& why) {
    if (error.empty())
        error = "cannot read voice file " + quoted(path) + " to its end: " + why;
}

} // namespace render
