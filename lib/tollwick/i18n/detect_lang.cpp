// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/i18n/detect_lang.h"

#include <cstdlib>
#include <string_view>

namespace tollwick::i18n {

// Turns the process's locale variables into one language code by taking the first usable value.
std::string DetectLang() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* raw = std::getenv(name);
        std::string_view value = raw != nullptr ? raw : "";
        if (value.empty() || value == "C" || value == "POSIX") {
            continue;
        }
        // Without the separator find gives npos and substr keeps everything: "fr_FR.UTF-8" becomes
        // "fr_FR", then "fr".
        value = value.substr(0, value.find('.'));
        value = value.substr(0, value.find('_'));
        return std::string(value);
    }
    return "en";
}

} // namespace tollwick::i18n
