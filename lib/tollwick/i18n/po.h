// SPDX-License-Identifier: GPL-3.0-or-later
// A small reader for gettext PO catalogues: enough for single-line and continued msgid/msgstr
// entries with C escapes; comments, contexts and other keywords never make it fail.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tollwick::i18n {

// msgid → msgstr, both as the file's bytes (UTF-8 for our catalogues). Ordered with a transparent
// comparator so that lookups take a string_view.
using Catalogue = std::map<std::string, std::string, std::less<>>;

// Parses PO text into its msgid → msgstr map. The header entry (empty msgid), entries with a
// msgctxt and malformed entries are left out; for a plural entry the msgid maps to msgstr[0]; when
// a msgid repeats, its first entry wins. Never fails: bad input yields fewer entries. Any thread.
Catalogue ParsePO(std::string_view text);

} // namespace tollwick::i18n
