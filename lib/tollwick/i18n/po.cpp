// SPDX-License-Identifier: GPL-3.0-or-later
#include "tollwick/i18n/po.h"

#include <optional>

namespace tollwick::i18n {
namespace {

// Which field a continuation line ("...") extends.
enum class Field { None, Context, Id, Str, Ignored };

// The entry being collected. The has flags record keywords whose text was readable, so an empty
// msgstr still counts as present, while broken bars the whole entry until the next flush.
struct Entry {
    std::string msgid;
    std::string msgstr;
    bool hasContext = false;
    bool hasId = false;
    bool hasStr = false;
    bool broken = false;
    Field field = Field::None;
};

// Newline is left out because ParsePO splits on it. Carriage return counts, so the CR of a CRLF
// line end is trimmed away.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// v starts at base, so a character that is no digit fails the last test just as a digit too large
// for the base does: '9' gives 9 in base 16 but -1 in base 8.
int digitValue(char c, int base) {
    int v = base;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    }
    return v < base ? v : -1;
}

// Reads up to maxDigits digits of the given base from s at pos; returns the byte they make.
char readNumber(std::string_view s, size_t& pos, int base, int maxDigits) {
    unsigned value = 0;
    // The limit leaves later digits as plain text: in \0619 the digits 061 make '1' and the 9
    // follows as itself.
    for (int n = 0; n < maxDigits && pos < s.size(); ++n) {
        const int d = digitValue(s[pos], base);
        if (d < 0) {
            break;
        }
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        ++pos;
    }
    // Three octal digits can exceed a byte; the low eight bits are kept, so \777 (511) gives 0xFF.
    return static_cast<char>(value & 0xFFu);
}

// Decodes the escape whose letter is at s[pos]; advances pos past it.
char readEscape(std::string_view s, size_t& pos) {
    // pos must lie inside s; readQuoted turns away a backslash at the very end before calling.
    const char c = s[pos++];
    switch (c) {
    case 'n':
        return '\n';
    case 't':
        return '\t';
    case 'r':
        return '\r';
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'v':
        return '\v';
    case 'x':
        if (pos < s.size() && digitValue(s[pos], 16) >= 0) {
            return readNumber(s, pos, 16, 2);
        }
        return 'x';
    default:
        if (digitValue(c, 8) >= 0) {
            // The first octal digit was taken as the escape's letter; stepping back lets
            // readNumber count it among its three.
            --pos;
            return readNumber(s, pos, 8, 3);
        }
        // \" \\ \' \? and any unknown escape stand for the character itself.
        return c;
    }
}

// Decodes one quoted string that makes up the whole of s; nullopt when it is not one.
std::optional<std::string> readQuoted(std::string_view s) {
    if (s.size() < 2 || s.front() != '"') {
        return std::nullopt;
    }
    std::string out;
    size_t pos = 1;
    while (pos < s.size()) {
        const char c = s[pos++];
        // An escaped quote is consumed by readEscape, so a quote seen here closes the string and
        // must be the last byte: "junk" tail is refused.
        if (c == '"') {
            return pos == s.size() ? std::optional(std::move(out)) : std::nullopt;
        }
        if (c == '\\') {
            if (pos == s.size()) {
                return std::nullopt;
            }
            out.push_back(readEscape(s, pos));
        } else {
            out.push_back(c);
        }
    }
    // No closing quote was found, as in "dangling\" where the last quote is escaped.
    return std::nullopt;
}

// Takes lines in file order and gathers them in cur; a blank line, the next entry's first keyword
// or Finish passes cur to flush, which stores or drops it.
class Parser {
public:
    // Comment lines, obsolete #~ entries included, match no branch: they neither end the open
    // entry nor change which field a continuation extends.
    void Line(std::string_view raw) {
        const std::string_view s = trim(raw);
        if (s.empty()) {
            flush();
        } else if (s.front() == '"') {
            continuation(s);
        } else if (s.front() != '#') {
            keyword(s);
        }
    }

    // The text may end without a blank line, so the last entry can still be open. The map is moved
    // out, so call this once, after the last line.
    Catalogue Finish() {
        flush();
        return std::move(result);
    }

private:
    void flush() {
        // The map's key has no room for a context, so an entry with one could be mistaken for the
        // plain msgid.
        if (cur.hasId && cur.hasStr && !cur.broken && !cur.hasContext && !cur.msgid.empty()) {
            // emplace leaves an existing key alone, which is what makes the first of repeated
            // msgids win.
            result.emplace(std::move(cur.msgid), std::move(cur.msgstr));
        }
        cur = Entry{};
    }

    void continuation(std::string_view s) {
        std::optional<std::string> text = readQuoted(s);
        // Checked before text, so that a malformed string after an ignored keyword such as
        // msgid_plural does not spoil the entry.
        if (cur.field == Field::None || cur.field == Field::Ignored) {
            return;
        }
        if (!text) {
            cur.broken = true;
        } else if (cur.field == Field::Id) {
            cur.msgid += *text;
        } else if (cur.field == Field::Str) {
            cur.msgstr += *text;
        }
    }

    void keyword(std::string_view s) {
        size_t end = 0;
        while (end < s.size() && !isBlank(s[end]) && s[end] != '"') {
            ++end;
        }
        const std::string_view name = s.substr(0, end);
        std::optional<std::string> text = readQuoted(trim(s.substr(end)));
        const Field field = fieldOf(name);
        // An entry ends where the next one's msgctxt or msgid begins, blank line or not.
        if ((field == Field::Context && (cur.hasContext || cur.hasId)) ||
            (field == Field::Id && cur.hasId)) {
            flush();
        }
        // Set after the flush, which resets it to None, and before the early returns, so that
        // continuation lines follow this keyword and not the one before.
        cur.field = field;
        if (field == Field::Ignored || field == Field::None) {
            return;
        }
        if (!text) {
            cur.broken = true;
            return;
        }
        if (field == Field::Context) {
            cur.hasContext = true;
        } else if (field == Field::Id) {
            cur.hasId = true;
            cur.msgid = std::move(*text);
        } else {
            cur.hasStr = true;
            cur.msgstr = std::move(*text);
        }
    }

    static Field fieldOf(std::string_view name) {
        if (name == "msgctxt") {
            return Field::Context;
        }
        if (name == "msgid") {
            return Field::Id;
        }
        // gettext() of a plural entry's msgid answers with its first form.
        if (name == "msgstr" || name == "msgstr[0]") {
            return Field::Str;
        }
        // Also covers msgstr[1] and later forms, whose text is skipped with its continuation
        // lines.
        return Field::Ignored;
    }

    Entry cur;
    Catalogue result;
};

} // namespace

Catalogue ParsePO(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // Left in place, the mark would become part of the first keyword's name and that line would be
    // ignored.
    if (text.starts_with(bom)) {
        text.remove_prefix(bom.size());
    }
    Parser parser;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        parser.Line(text.substr(0, eol));
        // Without a final newline eol is npos, and npos + 1 wraps to 0: nothing would be removed
        // and the loop would not end.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    }
    return parser.Finish();
}

} // namespace tollwick::i18n
