// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/options.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

#include <string>
#include <vector>

namespace {

// Checks the command line from tables of arguments and expected results: which values are stored,
// which sound flags are kept, and what each mistake says. Most cases call ParseOptions, which
// builds a new Options each time, so no row affects another. The usage-error test goes through
// Main instead, with stderr captured, and uses only arguments that fail in parsing, so Main
// returns before it reads settings or touches audio.
TEST(Options, ReadsBufferBackendAndMidi) {
    using midi::System;
    struct Case {
        std::vector<std::string> args;
        std::uint32_t buffer;
        std::vector<ma_backend> backends;
        System midi;
    };
    // A buffer of 0 and an empty backend list stand for nothing asked. The rows that repeat
    // --audio or --midi show that the last one wins, and the '=' rows that both spellings give the
    // same result.
    const std::vector<Case> cases = {
        {{}, 0, {}, System::Auto},
        {{"--buffer", "128"}, 128, {}, System::Auto},
        {{"--buffer=16"}, 16, {}, System::Auto},
        {{"--buffer", "2048", "--audio", "jack"}, 2048, {ma_backend_jack}, System::Auto},
        {{"--audio=pulseaudio"}, 0, {ma_backend_pulseaudio}, System::Auto},
        {{"--audio", "alsa", "--audio", "default"}, 0, {}, System::Auto},
        {{"--midi", "none"}, 0, {}, System::None},
        {{"--midi=alsa", "--audio", "jack"}, 0, {ma_backend_jack}, System::Alsa},
        {{"--midi", "jack", "--buffer", "64"}, 64, {}, System::Jack},
        {{"--midi", "none", "--midi", "auto"}, 0, {}, System::Auto},
    };
    for (const Case& c : cases) {
        auto o = app::ParseOptions(c.args);
        // Must stop the test on failure, since the lines below read through `o`, which would then
        // hold only an error.
        ASSERT_TRUE(o.has_value()) << o.error();
        EXPECT_EQ(o->audio.bufferFrames, c.buffer);
        EXPECT_EQ(o->audio.backends, c.backends);
        EXPECT_EQ(o->audio.midi, c.midi) << c.args.front();
        EXPECT_FALSE(o->help || o->version);
    }
    // The temporary vector lives until the end of the whole expression, so the span made from it
    // is still valid while ParseOptions reads it.
    EXPECT_TRUE(app::ParseOptions(std::vector<std::string>{"--audio", "jack"})->jack);
    EXPECT_TRUE(app::ParseOptions(std::vector<std::string>{})->audio.connectJack);
    EXPECT_FALSE(app::ParseOptions(std::vector<std::string>{"--no-connect"})->audio.connectJack);
    EXPECT_FALSE(app::ParseOptions(std::vector<std::string>{"--no-connect=1"}).has_value());
    EXPECT_TRUE(app::ParseOptions(std::vector<std::string>{"--help"})->help);
    EXPECT_TRUE(app::ParseOptions(std::vector<std::string>{"--version"})->version);
}

// A usage error is its line and a pointer to the help, not the whole help, and starts nothing.
TEST(Options, AUsageErrorPrintsItsLineAndAPointerToTheHelp) {
    // Each row fails at a different check: a size that is no power of two, a backend not in the
    // table, an unknown name, and a sound value above its limit of 100.
    const std::vector<std::vector<std::string>> cases = {
        {"--buffer", "7"}, {"--audio", "oss"}, {"--speed"}, {"--attack", "500"}};
    for (const auto& args : cases) {
        std::ostringstream err;
        std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
        const int status = app::Main(args);
        // Put back before the assertions, because a failing ASSERT leaves the function and
        // std::cerr would be left pointing at a destroyed buffer.
        std::cerr.rdbuf(old);
        const std::string said = err.str();
        EXPECT_EQ(status, 2) << args.front();
        // One newline ends the error line and the other ends UsageHint, so a longer message or the
        // full help would change the count.
        ASSERT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
        EXPECT_TRUE(said.starts_with("brimvale: ")) << said;
        EXPECT_TRUE(said.ends_with(app::UsageHint)) << said;
        EXPECT_EQ(said.find("Usage:"), std::string::npos) << said;
    }
}

TEST(Options, SoundFlagsAreKeptInOrderForTheRun) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> flags;
        bool clarity;
    };
    // Both spellings are kept as a separate name and value. --buffer does not appear among the
    // flags, and --clarity shows only in its own boolean, wherever it stood. '-12' is kept as the
    // value of --formant although it begins with a dash.
    const std::vector<Case> cases = {
        {{}, {}, false},
        {{"--attack", "5"}, {{"--attack", "5"}}, false},
        {{"--attack=100", "--buffer", "64"}, {{"--attack", "100"}}, false},
        {{"--follow", "1.5,40", "--level", "auto"},
         {{"--follow", "1.5,40"}, {"--level", "auto"}},
         false},
        {{"--unvoiced", "0.25", "--clarity", "--formant", "-12"},
         {{"--unvoiced", "0.25"}, {"--formant", "-12"}},
         true},
        {{"--clarity"}, {}, true},
    };
    for (const Case& c : cases) {
        auto o = app::ParseOptions(c.args);
        ASSERT_TRUE(o.has_value()) << o.error();
        EXPECT_EQ(o->soundFlags, c.flags);
        EXPECT_EQ(o->clarity, c.clarity);
    }
    // These two texts come from the sound flags' own usage, so finding them shows that it is
    // joined to the program's help.
    EXPECT_NE(app::Usage().find("--follow A,R"), std::string::npos);
    EXPECT_NE(app::Usage().find("--clarity"), std::string::npos);
}

TEST(Options, AWrongOptionOrValueIsNamed) {
    // Each row gives a part of the message that must appear. 100 lies within the limits but is no
    // power of two; 8 and 4096 are powers of two just outside them, as 16 and 2048 are accepted
    // above. The twenty-digit number overflows 32 bits.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--buffer"}, "--buffer needs a value"},
        {{"--buffer", "100"}, "not '100'"},
        {{"--buffer", "8"}, "not '8'"},
        {{"--buffer", "4096"}, "not '4096'"},
        {{"--buffer", "128x"}, "not '128x'"},
        {{"--buffer", "-128"}, "not '-128'"},
        {{"--buffer", ""}, "not ''"},
        {{"--buffer", "99999999999999999999"}, "not '99999999999999999999'"},
        {{"--audio", "oss"}, "not 'oss'"},
        {{"--audio"}, "--audio needs a value"},
        {{"--midi", "oss"}, "--midi takes auto, alsa, jack or none, not 'oss'"},
        {{"--midi=JACK"}, "not 'JACK'"},
        {{"--midi"}, "--midi needs a value"},
        // The sound options, read against the parameter table as brimvale-render reads them.
        {{"--attack", "100.5"}, "--attack must be a number from 0 to 100, not \"100.5\""},
        {{"--attack", "-1"}, "--attack must be a number from 0 to 100"},
        {{"--attack"}, "--attack needs a value"},
        {{"--follow", "5"}, "--follow must be ATTACK_MS,RELEASE_MS, each from 0.1 to 1000"},
        {{"--follow=0,20"}, "not \"0,20\""},
        {{"--level", "loud"}, "--level must be auto or fixed, not \"loud\""},
        {{"--unvoiced", "1.1"}, "--unvoiced must be a number from 0 to 1"},
        {{"--unvoiced", "nan"}, "--unvoiced must be a number from 0 to 1"},
        {{"--formant", "12.5"}, "--formant must be a number from -12 to 12"},
        {{"--clarity=yes"}, "unknown option '--clarity=yes'"},
    };
    for (const auto& [args, says] : cases) {
        auto o = app::ParseOptions(args);
        ASSERT_FALSE(o.has_value()) << args.front();
        EXPECT_NE(o.error().find(says), std::string::npos) << o.error();
        // Main adds the newline itself, so one inside the message would break its promise of a
        // single error line.
        EXPECT_EQ(o.error().find('\n'), std::string::npos) << "one line";
    }
}

} // namespace
