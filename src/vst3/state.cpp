// SPDX-License-Identifier: GPL-3.0-or-later
#include "vst3/state.h"

#include "vst3/parameters.h"

#include <charconv>
#include <cmath>

namespace vst3 {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string WriteState(const plugin::ControlValues& values) {
    const plugin::ControlValues defaults = plugin::DefaultControls();
    std::string text;
    for (const ParamRow& p : Params()) {
        if (p.hidden)
            continue;
        const float v = std::isnan(values[p.id]) ? defaults[p.id] : values[p.id];
        char number[32];
        const auto end = std::to_chars(number, number + sizeof number, v).ptr;
        text.append(p.key).append(" = ").append(number, end).append("\n");
    }
    return text;
}

plugin::ControlValues ReadState(std::string_view text) {
    plugin::ControlValues values = plugin::DefaultControls();
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        line = trimmed(line.substr(0, line.find('#')));
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, eq));
        const std::string_view value = trimmed(line.substr(eq + 1));
        for (const ParamRow& p : Params()) {
            if (p.hidden || p.key != key)
                continue;
            double v = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            if (ec == std::errc() && end == value.data() + value.size() && std::isfinite(v))
                values[p.id] = float(Snap(p, v));
        }
    }
    return values;
}

} // namespace vst3
