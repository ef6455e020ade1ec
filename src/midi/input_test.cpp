// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing and opening the MIDI input; what a missing MIDI system says.
#include "midi/input.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using midi::System;

TEST(Input, SystemNamesAndWhatAutoMeans) {
    EXPECT_EQ(midi::ParseSystem("auto"), System::Auto);
    EXPECT_EQ(midi::ParseSystem("alsa"), System::Alsa);
    EXPECT_EQ(midi::ParseSystem("jack"), System::Jack);
    EXPECT_EQ(midi::ParseSystem("none"), System::None);
    for (const char* bad : {"", "ALSA", "jack2", "auto "})
        EXPECT_EQ(midi::ParseSystem(bad), std::nullopt) << bad;
    EXPECT_EQ(midi::Resolve(System::Auto, true), System::Jack);
    EXPECT_EQ(midi::Resolve(System::Auto, false), System::Alsa);
    EXPECT_EQ(midi::Resolve(System::Alsa, true), System::Alsa);
    EXPECT_EQ(midi::Resolve(System::Jack, false), System::Jack);
    EXPECT_EQ(midi::Resolve(System::None, true), System::None);
}

// Opens `system` and returns what it wrote on `err` and on the process's standard error.
std::pair<std::string, std::string> openMissing(System system, bool& opened) {
    engine::VocoderCore core;
    core.Prepare(44100, 128);
    std::ostringstream err;
    testing::internal::CaptureStderr();
    midi::InputSetup setup;
    setup.system = system;
    auto input = midi::OpenInput(setup, core, err);
    opened = input != nullptr;
    input.reset();
    return {err.str(), testing::internal::GetCapturedStderr()};
}

TEST(Input, NoneOpensNothingAndSaysNothing) {
    bool opened = true;
    EXPECT_EQ(openMissing(System::None, opened), std::make_pair(std::string(), std::string()));
    EXPECT_FALSE(opened);
}

TEST(Input, AMissingMidiSystemIsOneLineAndNoInput) {
    // A server name nobody runs, and no server started for it.
    setenv("JACK_DEFAULT_SERVER", ("brimvale-none-" + std::to_string(getpid())).c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    for (const System system : {System::Alsa, System::Jack}) {
        if (system == System::Alsa && access("/dev/snd/seq", F_OK) == 0)
            continue; // this machine has a sequencer
        bool opened = true;
        const auto [err, stderrText] = openMissing(system, opened);
        EXPECT_FALSE(opened);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("brimvale: no MIDI input: ", 0), 0u) << err;
        EXPECT_EQ(stderrText, "") << "libraries printed their own lines";
    }
}

} // namespace
