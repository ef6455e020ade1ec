// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Numbers as people type them on a command line or in a file, and back: one spelling for every
// reader and writer of parameter values.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace params {

// The whole of `text` as a number; none for anything else (trailing characters included).
inline std::optional<double> ParseNumber(std::string_view text) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return v;
}

// The shortest text that reads back as v.
inline std::string ShortestText(double v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

} // namespace params
