// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The render tool: vocodes a voice file with the instrument's real-time core, each note, pedal
// and bend taking effect at its own sample, and writes the result as a WAV file.

#include "params/audio_constants.h"
#include "render/options.h"

#include <atomic>
#include <expected>
#include <ostream>
#include <span>
#include <string>

namespace render {

// Samples per block asked of the block processor, as the output stream asks; blocks lie on this
// grid from the first sample and are split further at every note event's sample.
inline constexpr int BlockSamples = params::BlockSamples;

// Exit statuses of the tool.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;       // an input or the output failed
inline constexpr int ExitUsage = 2;         // the command line is wrong
inline constexpr int ExitInterrupted = 130; // stopped through the cancel flag

// Where the tool writes and what may stop it.
struct Console {
    std::ostream& out;                         // the usage text
    std::ostream& err;                         // error lines and the progress bar
    bool errIsTerminal = false;                // draw the progress bar on err (unless --quiet)
    const std::atomic<bool>* cancel = nullptr; // once true, the render stops between blocks
};

// Renders what `options` asks (as ParseArgs made it) into its output file; otherwise returns the
// one line that says what went wrong, and no output file is made or changed. Render thread.
std::expected<void, std::string> Render(const Options& options, const Console& console);

// The whole tool on the arguments that follow the program's name: prints one line on `err` for
// any failure and returns the exit status. Render thread.
int Main(std::span<const std::string> args, const Console& console);

} // namespace render
