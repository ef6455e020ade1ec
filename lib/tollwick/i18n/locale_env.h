// SPDX-License-Identifier: GPL-3.0-or-later
// For tests: sets the four locale variables for one scope and restores them when it ends.
#pragma once

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

namespace tollwick::i18n {

// Sets LANGUAGE, LC_ALL, LC_MESSAGES and LANG (nullptr unsets one) and puts the earlier values
// back on destruction. Event thread; nothing else may read the environment meanwhile.
class LocaleEnv {
public:
    LocaleEnv(const char* language, const char* lcAll, const char* lcMessages, const char* lang) {
        const std::array<const char*, 4> values{language, lcAll, lcMessages, lang};
        for (size_t i = 0; i < Names.size(); ++i) {
            if (const char* old = std::getenv(Names[i])) {
                saved[i] = old;
            }
            set(Names[i], values[i]);
        }
    }
    ~LocaleEnv() {
        for (size_t i = 0; i < Names.size(); ++i) {
            set(Names[i], saved[i] ? saved[i]->c_str() : nullptr);
        }
    }
    LocaleEnv(const LocaleEnv&) = delete;
    LocaleEnv& operator=(const LocaleEnv&) = delete;

private:
    static constexpr std::array<const char*, 4> Names{"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    static void set(const char* name, const char* value) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    std::array<std::optional<std::string>, 4> saved;
};

} // namespace tollwick::i18n
