// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// brimvale-render's take that the plugin tests of every format must match: a voice file
// vocoded under chords, and the same chords as a keyboard would play them.

#include "engine/vocoder_core.h"
#include "plugin/speech_like.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string>
#include <vector>

namespace plugin::test {

// False on failure.
inline bool WriteWav(const std::string& path, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;
    const bool ok = sf_writef_float(f, samples.data(), sf_count_t(samples.size())) ==
                    sf_count_t(samples.size());
    return sf_close(f) == 0 && ok;
}

// Empty when the file is missing or not mono at 44100 Hz.
inline std::vector<float> ReadWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr || info.channels != 1 || info.samplerate != 44100)
        return {};
    std::vector<float> v(std::size_t(info.frames));
    v.resize(std::size_t(sf_readf_float(f, v.data(), info.frames)));
    sf_close(f);
    return v;
}

// What the renderer made and what the plugin plays to match it: the voice padded to the
// renderer's length (the voice and half a second), and the chords as note events. The plugin
// must set volume 0.25, voice mix 0.625, voice gain 0.5, 32 bands, organ and choir.
struct RendererTake {
    std::vector<float> input, rendered;
    std::vector<engine::CoreEvent> script;
};

// Empty, with a test failure, when the renderer fails. `name` keeps the files of one test apart.
inline RendererTake RenderTake(const std::string& renderer, const std::string& name) {
    using engine::CoreEvent;
    const std::string dir = testing::TempDir();
    const std::vector<float> voice = SpeechLike(40000, 44100);
    if (!WriteWav(dir + name + "_voice.wav", voice)) {
        ADD_FAILURE() << "cannot write " << dir;
        return {};
    }
    const std::string command = renderer + " --quiet --voice " + dir + name +
                                "_voice.wav --notes '0:48,52,55; 0.5:48,55,60; 0.7:-; "
                                "0.75:43,50' --carriers organ,choir --bands 32 --mix 0.625 "
                                "--volume 0.25 --gain 0.5 -o " +
                                dir + name + "_rendered.wav";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << command;
        return {};
    }
    RendererTake take;
    take.rendered = ReadWav(dir + name + "_rendered.wav");
    EXPECT_EQ(take.rendered.size(), voice.size() + 22050) << "the voice and half a second";
    take.input = voice;
    take.input.resize(take.rendered.size(), 0.0f);
    // A chord change releases the notes it drops before it starts its new ones.
    take.script = {
        CoreEvent::NoteOn(48, 100, 0),     CoreEvent::NoteOn(52, 100, 0),
        CoreEvent::NoteOn(55, 100, 0),     CoreEvent::NoteOff(52, 22050),
        CoreEvent::NoteOn(60, 100, 22050), CoreEvent::NoteOff(48, 30870),
        CoreEvent::NoteOff(55, 30870),     CoreEvent::NoteOff(60, 30870),
        CoreEvent::NoteOn(43, 100, 33075), CoreEvent::NoteOn(50, 100, 33075),
    };
    return take;
}

} // namespace plugin::test
