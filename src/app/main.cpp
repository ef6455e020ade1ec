// SPDX-License-Identifier: GPL-3.0-or-later
// Brimvale: a real-time polyphonic vocoder instrument.
#include "app/options.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return app::Main(args);
}
