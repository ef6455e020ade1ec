// SPDX-License-Identifier: GPL-3.0-or-later
// Choice of the language code from the locale environment variables; internal to the loader.
#pragma once

#include <string>

namespace tollwick::i18n {

// The language code chosen by LANGUAGE, LC_ALL, LC_MESSAGES and LANG, in that order: the first
// that is set and neither "C" nor "POSIX" decides, cut at its first "." and then at its first "_"
// and otherwise untouched ("fr:en" stays "fr:en"); "en" when none decides. Reads the environment
// only; event thread (it must not race with setenv).
std::string DetectLang();

} // namespace tollwick::i18n
