// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/error.h"

#include <miniaudio.h>

namespace audio {

// Joins the operation's name and miniaudio's description of the code with a colon.
Error MakeError(const char* op, int code) {
    return Error{code, std::string(op) + ": " + ma_result_description(ma_result(code))};
}

} // namespace audio
