// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/i18n/po.h"

#include <gtest/gtest.h>

namespace tollwick::i18n {
namespace {

// Runs ParsePO on literal PO text and compares the whole map, so a surplus entry fails a test just
// as a missing one does. One test reads a small catalogue with a header, comments and an obsolete
// entry. The others are rows of ParseCases, run one by one through ParsePOCases and labelled by
// the row's name. A new input needs just a new row.
TEST(ParsePO, ReadsCatalogueWithHeaderAndComments) {
    const char* text = R"(# Translator comment
msgid ""
msgstr ""
"Project-Id-Version: test\n"
"Content-Type: text/plain; charset=UTF-8\n"

#. extracted comment
#: main.cpp:12
#, fuzzy, c-format
msgid "Organ"
msgstr "Órgano"

#~ msgid "Old"
#~ msgstr "Viejo"

msgid "Choir"
msgstr "Chœur"
)";
    // The fuzzy flag stands in a comment line, so Organ is kept all the same.
    const Catalogue want{{"Organ", "Órgano"}, {"Choir", "Chœur"}};
    EXPECT_EQ(ParsePO(text), want);
}

struct ParseCase {
    const char* name;
    // A std::string and not a C string, because the BinaryNoise row begins with a NUL byte.
    std::string text;
    Catalogue want;
};

// Names the case in test output instead of dumping its bytes.
// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks for this name
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParsePOCases : public testing::TestWithParam<ParseCase> {};

TEST_P(ParsePOCases, GivesExpectedEntries) {
    EXPECT_EQ(ParsePO(GetParam().text), GetParam().want);
}

// In the "oct" entry \101 is A, \061 is 1 with a plain 9 after it, \x41 is A, \x4a is J with a
// plain 2, and \xz and \q keep their letters: A19AJ2xzq. The "!" lines in the plural row must
// vanish with the ignored keywords they continue.
const ParseCase ParseCases[] = {
    {"Empty", "", {}},
    {"OnlyHeader", "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n", {}},
    {"Escapes",
     R"(msgid "a\nb"
msgstr "q\"\\\t\r\a\b\f\v\'\?"

msgid "oct"
msgstr "\101\0619\x41\x4a2\xz\q"
)",
     {{"a\nb", "q\"\\\t\r\a\b\f\v'?"}, {"oct", "A19AJ2xzq"}}},
    {"ContinuationLines",
     "msgid \"\"\n\"Saw \"\n\"Lead\"\nmsgstr \"Si\"\n  \"erra\"\n",
     {{"Saw Lead", "Sierra"}}},
    {"CrlfBomNoFinalNewline",
     "\xEF\xBB\xBFmsgid \"Pad\"\r\nmsgstr \"Nappe\"\r\n\r\nmsgid \"Bands\"\r\nmsgstr \"Bandes\"",
     {{"Pad", "Nappe"}, {"Bands", "Bandes"}}},
    {"EntriesWithoutBlankLines",
     "msgid \"a\"\nmsgstr \"1\"\n# note\nmsgid \"b\"\nmsgstr \"2\"\n",
     {{"a", "1"}, {"b", "2"}}},
    {"ContextEntryLeftOut",
     "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"Abrir\"\nmsgid \"Open2\"\nmsgstr \"X\"\n",
     {{"Open2", "X"}}},
    {"PluralTakesFirstForm",
     "msgid \"%d band\"\nmsgid_plural \"%d bands\"\n\"!\"\nmsgstr[0] \"%d banda\"\nmsgstr[1] \"%d "
     "bandas\"\n\"!\"\n",
     {{"%d band", "%d banda"}}},
    {"UnknownKeywordAndItsContinuationSkipped",
     "msgid \"a\"\nmsgfoo \"x\"\n\"y\"\nmsgstr \"1\"\n\"2\"\n",
     {{"a", "12"}}},
    {"MalformedEntriesDropNotNeighbours",
     "msgid \"open\nmsgstr \"x\"\n\nmsgid \"junk\" tail\nmsgstr \"x\"\n\nmsgid \"nostr\"\n\n"
     "msgid \"cont\"\nmsgstr \"x\"\n\"bad\n\nmsgid \"dangling\\\"\nmsgstr \"x\"\n\n"
     "garbage line\nmsgid \"ok\"\nmsgstr \"fine\"\n",
     {{"ok", "fine"}}},
    {"FirstOfRepeatedMsgidWins",
     "msgid \"a\"\nmsgstr \"1\"\n\nmsgid \"a\"\nmsgstr \"2\"\n",
     {{"a", "1"}}},
    {"EmptyTranslationKept", "msgid \"a\"\nmsgstr \"\"\n", {{"a", ""}}},
    {"BinaryNoise", std::string("\0\xff\"\\", 4) + "\nmsgid \"a\"\nmsgstr \"b\"\n", {{"a", "b"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, ParsePOCases, testing::ValuesIn(ParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             // GoogleTest accepts letters, digits and underscores here, and the
                             // names must differ within the suite.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tollwick::i18n
