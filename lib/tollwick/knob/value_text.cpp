// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/knob/value_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace tollwick::knob {
namespace {

constexpr int DefaultPrecision = 6;
constexpr int MaxPrecision = 100;

void appendFixed(std::string& out, double value, int precision) {
    // 309 integer digits, a sign, a point and the decimals fit.
    std::array<char, 320 + MaxPrecision> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                 std::chars_format::fixed, precision);
    out.append(buf.data(), r.ptr);
}

// Reads a fixed-point conversion "%f" or "%.Nf" starting at format[i] == '%'. Returns the
// precision and moves i past the conversion, or returns nullopt and leaves i alone.
std::optional<int> readConversion(std::string_view format, std::size_t& i) {
    std::size_t j = i + 1;
    int precision = DefaultPrecision;
    if (j < format.size() && format[j] == '.') {
        precision = 0;
        for (++j; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j) {
            precision = std::min(MaxPrecision, precision * 10 + (format[j] - '0'));
        }
    }
    if (j >= format.size() || (format[j] != 'f' && format[j] != 'F')) {
        return std::nullopt;
    }
    i = j + 1;
    return precision;
}

// The decimal exponent of the leading non-zero digit of a well-formed number that a double
// cannot hold: at least 308 when it overflowed, at most -324 when it underflowed.
std::int64_t leadingExponent(std::string_view text) {
    constexpr std::int64_t cap = 1'000'000'000;
    std::int64_t lead = 0;
    std::int64_t fracPos = 0;
    bool found = false;
    bool afterPoint = false;
    std::size_t i = (text[0] == '-') ? 1 : 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            afterPoint = true;
            continue;
        }
        fracPos += afterPoint ? 1 : 0;
        if (!found && text[i] != '0') {
            found = true;
            lead = afterPoint ? -fracPos : 0;
        } else if (found && !afterPoint) {
            ++lead;
        }
    }
    std::int64_t exponent = 0;
    bool negative = false;
    if (i < text.size()) {
        ++i;
        if (text[i] == '-' || text[i] == '+') {
            negative = text[i++] == '-';
        }
        for (; i < text.size(); ++i) {
            exponent = std::min(cap, exponent * 10 + (text[i] - '0'));
        }
    }
    return lead + (negative ? -exponent : exponent);
}

} // namespace

std::string FormatValue(std::string_view format, double value) {
    std::string out;
    bool used = false;
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            out += format[i++];
        } else if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
        } else if (auto precision = used ? std::nullopt : readConversion(format, i)) {
            appendFixed(out, value, *precision);
            used = true;
        } else {
            out += format[i++];
        }
    }
    return out;
}

std::optional<double> ParseValue(std::string_view input) {
    std::string pointed(input);
    if (const std::size_t comma = pointed.find(','); comma != std::string::npos) {
        if (pointed.find('.') != std::string::npos) {
            return std::nullopt;
        }
        pointed[comma] = '.';
    }
    std::string_view text = pointed;
    // from_chars refuses a leading '+', which strtod takes; a sign after it stays refused.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (text.empty() || text[0] == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    if (r.ec == std::errc::result_out_of_range) {
        const bool negative = text[0] == '-';
        if (leadingExponent(text) < 0) {
            return 0.0;
        }
        const double inf = std::numeric_limits<double>::infinity();
        return negative ? -inf : inf;
    }
    if (r.ec != std::errc{} || std::isnan(value)) {
        return std::nullopt;
    }
    return value + 0.0; // -0 reads as 0
}

} // namespace tollwick::knob
