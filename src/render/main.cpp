// SPDX-License-Identifier: GPL-3.0-or-later
// brimvale-render: vocodes a recorded voice file with Brimvale's engine.

#include "render/render.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free); // so the signal handler may store it

extern "C" void OnSignal(int) {
    interrupted.store(true);
}

} // namespace

int main(int argc, char** argv) {
    // Ctrl-C lets the render stop between blocks and remove its temporary file.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const render::Console console{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1, &interrupted};
    return render::Main(args, console);
}
