// SPDX-License-Identifier: GPL-3.0-or-later
// The application's localisation: its built-in English, Spanish and French catalogues.
#pragma once

#include <string>
#include <string_view>

namespace i18n {

// Loads the catalogue of the user's language from the built-in resources (":/locales/"), or none
// when there is no catalogue for it. Event thread, once at start-up, before any lookup.
void Init();

// The text for msgid in the user's language, or msgid itself when there is none; UTF-8. Any thread.
std::string T(std::string_view msgid);

} // namespace i18n
