// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a knob's value as text and reading typed text back, the same in every process locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tollwick::knob {

// Applies a printf-style format with one fixed-point conversion ("%.2f", "%f", "gain %.1f dB")
// to value, always with a point as decimal separator. "%%" writes "%"; any other directive is
// copied as it stands, and only the first conversion takes the value. Precision is capped at 100.
// Any thread.
std::string FormatValue(std::string_view format, double value);

// Reads the whole text as a number: optional sign, digits with a point or a comma (the decimal
// mark of many locales; there are no group separators), optional exponent,
// "inf"/"infinity"; no spaces, no hexadecimal, nothing after the number. A magnitude too large
// for a double reads as an infinity of its sign, one too small as 0; "-0" reads as 0.
// Not-a-number and malformed text give nothing. Any thread.
std::optional<double> ParseValue(std::string_view text);

} // namespace tollwick::knob
