// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tiny fixtures for the render tool's tests: a scratch folder, WAV files written and read with
// libsndfile, standard MIDI files put together byte by byte.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace render::test {

// A fresh folder removed with everything in it at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "render_test.XXXXXX");
        if (!::mkdtemp(pattern.data()))
            ADD_FAILURE() << "mkdtemp failed";
        dir = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // Names of the files in the folder, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path dir;
};

// Writes interleaved 32-bit float frames to a WAV file.
inline void WriteWav(const std::string& path, int rate, int channels,
                     const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_float(f, interleaved.data(), sf_count_t(interleaved.size()) / channels);
    sf_close(f);
}

// A WAV file's format and its samples (all channels interleaved).
struct Wav {
    SF_INFO info{};
    std::vector<float> samples;
};

inline Wav ReadWav(const std::string& path) {
    Wav w;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &w.info);
    if (!f) {
        ADD_FAILURE() << "cannot open " << path << ": " << sf_strerror(nullptr);
        return w;
    }
    w.samples.resize(std::size_t(w.info.frames * w.info.channels));
    sf_readf_float(f, w.samples.data(), w.info.frames);
    sf_close(f);
    return w;
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One MIDI track: events appended with their delta times, closed by an end-of-track event.
class MidiTrack {
public:
    // Appends a channel or meta event `bytes` `delta` ticks after the previous one.
    MidiTrack& Event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
        varLen(delta);
        body.insert(body.end(), bytes);
        return *this;
    }
    // A tempo change to `usPerQuarter` microseconds per quarter note.
    MidiTrack& Tempo(std::uint32_t delta, std::uint32_t usPerQuarter) {
        return Event(delta, {0xFF, 0x51, 0x03, std::uint8_t(usPerQuarter >> 16),
                             std::uint8_t(usPerQuarter >> 8), std::uint8_t(usPerQuarter)});
    }
    std::vector<std::uint8_t> Chunk() const {
        std::vector<std::uint8_t> b = body;
        b.insert(b.end(), {0x00, 0xFF, 0x2F, 0x00});
        std::vector<std::uint8_t> c = {'M', 'T', 'r', 'k'};
        Be32(c, std::uint32_t(b.size()));
        c.insert(c.end(), b.begin(), b.end());
        return c;
    }
    static void Be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
        out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                               std::uint8_t(v)});
    }

private:
    void varLen(std::uint32_t v) {
        std::vector<std::uint8_t> groups = {std::uint8_t(v & 0x7F)};
        while (v >>= 7)
            groups.insert(groups.begin(), std::uint8_t(0x80 | (v & 0x7F)));
        body.insert(body.end(), groups.begin(), groups.end());
    }
    std::vector<std::uint8_t> body;
};

// A standard MIDI file of `tracks` (format 1, or 0 for a single track) at `ppqn` ticks per
// quarter note.
inline std::vector<std::uint8_t> MidiFile(int ppqn, std::initializer_list<MidiTrack> tracks) {
    std::vector<std::uint8_t> f = {'M', 'T', 'h', 'd', 0,
                                   0,   0,   6,   0,   std::uint8_t(tracks.size() > 1 ? 1 : 0)};
    f.insert(f.end(), {std::uint8_t(tracks.size() >> 8), std::uint8_t(tracks.size()),
                       std::uint8_t(ppqn >> 8), std::uint8_t(ppqn)});
    for (const MidiTrack& t : tracks) {
        const auto c = t.Chunk();
        f.insert(f.end(), c.begin(), c.end());
    }
    return f;
}

} // namespace render::test
