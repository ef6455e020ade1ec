// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/i18n/detect_lang.h"

#include "tollwick/i18n/locale_env.h"

#include <gtest/gtest.h>

namespace tollwick::i18n {
namespace {

// Tests the choice of language code as a table: each row holds values for the four locale
// variables and the code expected from them. The parameterised test puts a row's values in place,
// calls the function and compares. Rows cover the variables' priority, the skipped values and the
// two cuts.
struct LangCase {
    const char* name;
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* want;
};

// Names the case in test output instead of dumping its bytes.
// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks for this name
void PrintTo(const LangCase& c, std::ostream* os) {
    *os << c.name;
}

// Inside this namespace the fixture hides the function of the same name, so the test calls that
// one by its qualified name.
class DetectLang : public testing::TestWithParam<LangCase> {};

TEST_P(DetectLang, ChoosesCode) {
    const LangCase& c = GetParam();
    const LocaleEnv env(c.language, c.lcAll, c.lcMessages, c.lang);
    EXPECT_EQ(tollwick::i18n::DetectLang(), c.want);
}

// The last row gives "" and not "en": "_FR.UTF-8" passes the emptiness check before the cuts leave
// nothing.
const LangCase LangCases[] = {
    {"NothingSet", nullptr, nullptr, nullptr, nullptr, "en"},
    {"AllEmptyOrC", "", "C", "POSIX", "", "en"},
    {"LangWithTerritoryAndCharset", nullptr, nullptr, nullptr, "fr_FR.UTF-8", "fr"},
    {"CAndPosixSkipped", nullptr, "C", "POSIX", "es_ES", "es"},
    {"FirstNonSkippedDecidesEvenWithoutCatalogue", "de", nullptr, nullptr, "fr_FR.UTF-8", "de"},
    {"LcAllBeforeLcMessages", nullptr, "es_ES.UTF-8", "fr_FR.UTF-8", "en_GB", "es"},
    {"LcMessagesBeforeLang", "", nullptr, "fr_CA", "es_ES", "fr"},
    {"CWithCharsetIsNotSkipped", nullptr, nullptr, nullptr, "C.UTF-8", "C"},
    {"ListStaysWhole", "fr:en", nullptr, nullptr, "es_ES", "fr:en"},
    {"ModifierKeptWithoutTerritory", "sr@latin", nullptr, nullptr, nullptr, "sr@latin"},
    {"ModifierCutWithTerritory", nullptr, nullptr, nullptr, "ca_ES@valencia", "ca"},
    {"CaseUntouched", nullptr, nullptr, nullptr, "FR_fr", "FR"},
    {"LowerCaseCIsACode", "c", nullptr, nullptr, nullptr, "c"},
    {"NothingBeforeUnderscore", nullptr, nullptr, nullptr, "_FR.UTF-8", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, DetectLang, testing::ValuesIn(LangCases),
                         [](const testing::TestParamInfo<LangCase>& info) {
                             // GoogleTest needs unique names without spaces or punctuation here.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tollwick::i18n
