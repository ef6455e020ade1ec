// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The core's events as lines of text, for tests: a failed comparison of two lists shows every
// field of the events that differ.

#include "engine/vocoder_core.h"

#include <charconv>
#include <string>
#include <vector>

namespace midi::test {

// One event on one line, its amount written exactly. Any thread.
inline std::string Text(const engine::CoreEvent& e) {
    char amount[32];
    const auto end = std::to_chars(amount, amount + sizeof amount, e.amount).ptr;
    return "type " + std::to_string(int(e.type)) + " note " + std::to_string(e.note) + " vel " +
           std::to_string(e.velocity) + " number " + std::to_string(e.number) + " amount " +
           std::string(amount, end) + " time " + std::to_string(e.time);
}

inline std::vector<std::string> Texts(const std::vector<engine::CoreEvent>& events) {
    std::vector<std::string> out;
    for (const engine::CoreEvent& e : events)
        out.push_back(Text(e));
    return out;
}

} // namespace midi::test
