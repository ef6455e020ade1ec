// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide message catalogue: loaded once from a read-only file tree, then looked up.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tollwick::i18n {

// Chooses the language from the environment (see detectLang) and makes
// treeRoot + "/locales/<code>/default.po" the process-wide catalogue, or leaves no catalogue when
// that file is missing or unreadable. treeRoot is a directory path: ":/" for the built-in
// resources, or any folder. Reports nothing. Event thread, before the first lookup.
void Init(const QString& treeRoot);

// The translation of msgid in the loaded catalogue; msgid itself when no catalogue is loaded, the
// catalogue lacks it or its translation is empty. Texts are UTF-8. Any thread.
std::string T(std::string_view msgid);

} // namespace tollwick::i18n
