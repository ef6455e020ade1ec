// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/knob/value_text.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace {

using tollwick::knob::FormatValue;
using tollwick::knob::ParseValue;

// Pins down the text written for a value and the numbers read back from text, using tables of
// literal inputs and results. The two functions are called directly and share no state; the last
// test chains them. Refused text must give an empty optional, and accepted text is checked down to
// the sign of zero.
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(FormatValue, FixedPointForms) {
    struct Case {
        const char* format;
        double value;
        const char* want;
    };
    // 0.125 is exact in binary, so two decimals are a true tie and go to the even digit, "0.12". A
    // lone % at the end is copied.
    const Case cases[] = {
        {"%.2f", 0.7, "0.70"},
        {"%.2f", 1, "1.00"},
        {"%.3f", -1.5, "-1.500"},
        {"%.0f", 2.5, "2"}, // correctly rounded, ties to even as printf does
        {"%.f", 1.6, "2"},
        {"%f", 1, "1.000000"},
        {"%.2f", 1e20, "100000000000000000000.00"},
        {"%.1f dB", 3.14, "3.1 dB"},
        {"gain %.0f%%", 50, "gain 50%"},
        {"%.2f", Inf, "inf"},
        {"%.2f", -Inf, "-inf"},
        {"%.2F", 0.125, "0.12"},
        // Only the first conversion takes the value; anything unsupported stays as text.
        {"%.1f/%.1f", 1, "1.0/%.1f"},
        {"%d", 3, "%d"},
        {"level", 3, "level"},
        {"100%", 3, "100%"},
        {"", 3, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatValue(c.format, c.value), c.want) << c.format << " " << c.value;
    }
}

TEST(FormatValue, PrecisionIsCapped) {
    const std::string s = FormatValue("%.500f", 0.5);
    // 0.5 is exact, so its 100 decimals are one 5 and 99 zeros.
    EXPECT_EQ(s, "0." + std::string("5") + std::string(99, '0'));
}

TEST(ParseValue, AcceptsNumbersAsCLocaleStrtodWould) {
    struct Case {
        const char* text;
        double want;
    };
    // Overflow depends on the whole number, not the exponent alone: 0.0001e309 is 1e305 and fits,
    // while 12345e400 becomes infinite. The twenty-digit exponents check that reading them does
    // not overflow an integer.
    const Case cases[] = {
        {"5", 5},
        {"0.7", 0.7},
        {"0,7", 0.7},
        {"-1,25e1", -12.5},
        {"-1.25", -1.25},
        {"+5", 5},
        {"+0.5", 0.5},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"1E-2", 0.01},
        {"2.5e+1", 25},
        {"1e-310", 1e-310}, // subnormal, still representable
        {"inf", Inf},
        {"+inf", Inf},
        {"-Infinity", -Inf},
        {"1e999", Inf},
        {"-1e999", -Inf},
        {"12345e400", Inf},
        {"0.0001e309", 1e305},
        {"1e-999", 0},
        {"-1e-999", 0},
        {"0.00001e-320", 0},
        {"123e-99999999999999999999", 0},
        {"1e99999999999999999999", Inf},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = ParseValue(c.text);
        // Stops the test here, because dereferencing an empty optional is undefined.
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*got, c.want) << c.text;
        // -0 compares equal to 0, so only the sign bit shows that "-1e-999" gives plain zero.
        EXPECT_EQ(std::signbit(*got), std::signbit(c.want)) << c.text;
    }
}

TEST(ParseValue, MinusZeroIsZero) {
    const std::optional<double> got = ParseValue("-0");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, 0);
    EXPECT_FALSE(std::signbit(*got));
}

TEST(ParseValue, RefusesAnythingElse) {
    // In "1,000,000" the first comma becomes the point and the second ends the number early, so
    // the text is refused.
    const char* texts[] = {
        "",    " 5",  "5 ",   "\t5",  "abc",    "5abc",  "0x10", "0x1p3",     "1,5.0",
        "+",   "-",   "+-5",  "++5",  "-+5",    "e5",    "1e",   ".",         "1..2",
        "nan", "NaN", "-nan", "+nan", "nan(1)", "inf x", "1e5.", "1,000,000", ",",
    };
    for (const char* t : texts) {
        EXPECT_FALSE(ParseValue(t).has_value()) << '"' << t << '"';
    }
}

TEST(ParseValue, ReadsWhatFormatValueWrites) {
    for (double v : {0.0, 0.7, -3.25, 123456.789, 1e-7}) {
        const std::optional<double> got = ParseValue(FormatValue("%.10f", v));
        ASSERT_TRUE(got.has_value()) << v;
        // Ten decimals are off by at most half of 1e-10.
        EXPECT_NEAR(*got, v, 1e-10);
    }
}

} // namespace
