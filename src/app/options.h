// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's command line.

#include "app/instrument.h"
#include "app/settings.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace app {

// What the command line asks for.
struct Options {
    bool help = false;
    bool version = false;
    AudioOptions audio; // --audio and --buffer
    bool jack = false;  // --audio jack: a JACK server must be running
    // The sound flags (--attack 5 is {"--attack", "5"}) in their order, checked already, and
    // whether --clarity stood anywhere: over the remembered sound options they win for the run.
    std::vector<std::pair<std::string, std::string>> soundFlags;
    bool clarity = false;
    // Which of --buffer, --audio and --midi the command line gave: those win over remembered ones.
    struct {
        bool buffer = false, audio = false, midi = false, connect = false;
    } given;
};

// The backends that an --audio value names ("default": miniaudio's order, empty), or nothing.
// Any thread.
std::optional<std::vector<ma_backend>> BackendsNamed(const std::string& name);

// The audio and sound options for a run: the command line's where it gave them, the remembered
// ones elsewhere (--clarity replaces the remembered sound options, the sound flags change them).
// Any thread.
AudioOptions WithRemembered(const Options& options, const Settings& remembered);

// Reads the arguments that follow the program's name; otherwise the one line that says which
// option or value is wrong. Any thread.
std::expected<Options, std::string> ParseOptions(std::span<const std::string> args);

// The usage text that --help prints.
std::string Usage();
// What follows a usage error's line on stderr, in place of the whole help.
inline constexpr const char* UsageHint = "brimvale: see 'brimvale --help' for the options\n";

// The one line that says why the backend `backends` names cannot start: under JACK, that no
// server runs, or that PipeWire runs without its JACK library in reach (pw-jack). Any thread.
std::string AudioBackendMissing(std::span<const ma_backend> backends);

// Under JACK with a buffer size of `frames` (0: none): asks a PipeWire server for that quantum
// for the program's own clients (PIPEWIRE_QUANTUM, unless the environment sets it already).
// Main thread, before any other thread runs.
void AskQuantum(std::uint32_t frames);

// The whole program on these arguments: --help and --version print and return, a wrong option
// prints one line and the usage on stderr and returns 2, --audio jack without a server prints
// one line and returns 1; otherwise the instrument runs with the remembered settings, a
// remembered backend that cannot start giving way to the default one. Main thread.
int Main(std::span<const std::string> args);

} // namespace app
