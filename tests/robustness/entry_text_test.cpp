// SPDX-License-Identifier: GPL-3.0-or-later
// Typed text for a knob's value: any bytes at all give a number or nothing, never a crash, and a
// number exactly when the text is a plain decimal that the C library would read the same way.
#include "tollwick/knob/value_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

using tollwick::knob::ParseValue;
using namespace std::string_literals;

constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(EntryText, HostileTextsGiveADefinedResult) {
    struct Case {
        std::string text;
        std::optional<double> want;
    };
    const std::string many9(100000, '9');
    const std::string manyZeros(100000, '0');
    const Case cases[] = {
        {"1e999", Inf},
        {"-1e999", -Inf},
        {"1e" + std::string(40, '9'), Inf},
        {"1e-" + std::string(40, '9'), 0.0},
        {"-1e-" + std::string(40, '9'), 0.0},
        {many9, Inf},
        {"-" + many9 + ".5", -Inf},
        {"0." + manyZeros + "1", 0.0},
        {"1" + manyZeros + "e-100000", 1.0},
        {"0." + manyZeros, 0.0},
        {"-0", 0.0},
        {"-0.0e7", 0.0},
        {"0x1p3", std::nullopt},
        {"0X10", std::nullopt},
        {"nan", std::nullopt},
        {"-nan", std::nullopt},
        {"NaN(123)", std::nullopt},
        {"inf", Inf},
        {"-Infinity", -Inf},
        {"+inf", Inf},
        {"infinit", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1\t", std::nullopt},
        {"\n", std::nullopt},
        {" ", std::nullopt},
        {"", std::nullopt},
        {"1\0"s, std::nullopt},
        {"\0"s, std::nullopt},
        {"\0"s + "1", std::nullopt},
        {"0.5\0"s + "9", std::nullopt},
        {std::string(4096, '\0'), std::nullopt},
        {"1,5", 1.5},
        {"1,5,5", std::nullopt},
        {"1,5.5", std::nullopt},
        {"\xd9\xa1", std::nullopt}, // an Arabic-Indic digit one
        {"\xff\xfe", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"--1", std::nullopt},
        {"+.5", 0.5},
        {"5.", 5.0},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1e+5", 1e5},
        {"4.9e-324", 4.9e-324},
    };
    for (const Case& c : cases) {
        const std::string shown = c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text;
        const std::optional<double> got = ParseValue(c.text);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << shown;
        if (got) {
            EXPECT_EQ(*got, *c.want) << shown;
            EXPECT_FALSE(std::signbit(*got) && *got == 0) << shown << " reads as -0";
        }
    }
}

// Whether the text is a plain decimal number or an infinity, with at most one sign:
// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)? | [+-]? inf | [+-]? infinity,
// the words in any case.
bool isPlainNumber(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        text.remove_prefix(1);
    const auto word = [&](std::string_view w) {
        return text.size() == w.size() &&
               std::equal(w.begin(), w.end(), text.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    if (word("inf") || word("infinity"))
        return true;
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        return i - from;
    };
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == text.size();
}

// What the C library reads from the whole text in the C locale.
// The text as the entry reads it: a comma is the decimal mark where no point is; none when both
// stand in it.
std::optional<std::string> withPoint(std::string text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return text;
    if (text.find('.') != std::string::npos)
        return std::nullopt;
    text[comma] = '.';
    return text;
}

double cValue(const std::string& text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c);
}

// Random short texts over the characters that numbers, near-numbers and garbage are made of.
std::string randomText(std::mt19937& gen) {
    static const std::string alphabet = "0123456789012345678901234567890123456789.....eeE++--"
                                        "infINFtyaxXp \t,\xff"s +
                                        '\0';
    std::uniform_int_distribution<std::size_t> length(0, 12), pick(0, alphabet.size() - 1);
    std::string text(length(gen), ' ');
    for (char& ch : text)
        ch = alphabet[pick(gen)];
    return text;
}

TEST(EntryText, RandomTextIsANumberExactlyWhenItIsAPlainDecimal) {
    std::mt19937 gen(2024);
    int accepted = 0, rejected = 0;
    for (int i = 0; i < 300000; ++i) {
        const std::string text = randomText(gen);
        const std::optional<double> got = ParseValue(text);
        const std::optional<std::string> pointed = withPoint(text);
        const bool plain = pointed && isPlainNumber(*pointed);
        ASSERT_EQ(got.has_value(), plain) << '"' << text << '"';
        if (!got) {
            ++rejected;
            continue;
        }
        ++accepted;
        const double want = cValue(*pointed) + 0.0;
        // Where the C library keeps a subnormal, the entry may round the underflow to 0.
        const bool underflow = *got == 0 && std::abs(want) < DBL_MIN;
        EXPECT_TRUE(*got == want || underflow) << '"' << text << "\" reads as " << *got;
        EXPECT_FALSE(std::isnan(*got)) << '"' << text << '"';
    }
    // The generator reaches both sides of the line, or the test proves nothing.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(rejected, 1000);
}

} // namespace
