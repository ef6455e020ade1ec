// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The error that the audio module's operations return beside their result.

#include <string>

namespace audio {

// A failed audio operation: miniaudio's result code and a readable description.
struct Error {
    int code = 0;        // an ma_result; never MA_SUCCESS
    std::string message; // the failed operation and miniaudio's description of the code
};

// The error for miniaudio result `code` from operation `op`. Any thread.
Error MakeError(const char* op, int code);

} // namespace audio
