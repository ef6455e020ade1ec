// SPDX-License-Identifier: GPL-3.0-or-later
#include "patch/patch.h"

#include "params/number_text.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

namespace patch {
namespace {

// What a host recalls of a sound (the rows with a plugin port: not the microphone, the keyboard
// or its octave), but for the set that stands for other rows and what is played, not kept.
constexpr bool isSound(const params::Parameter& p) {
    // The port decides, not the home: voice_gain lives in Home::Run and still belongs to a patch,
    // as do the panel's volume, voice_mix, bands and presets.
    return p.port && p.id != params::Clarity.id && p.id != params::Freeze.id;
}

// Counted at compile time, because the array below needs its size as a constant.
constexpr std::size_t soundRowCount() {
    std::size_t n = 0;
    for (const params::Parameter* p : params::All)
        n += isSound(*p) ? 1 : 0;
    return n;
}

// A row's position here is also the index of its value in Patch::values. Of the 32 parameters 27
// remain: three have no port, and clarity and freeze are left out.
constexpr auto SoundRowTable = [] {
    std::array<const params::Parameter*, soundRowCount()> rows{};
    std::size_t i = 0;
    for (const params::Parameter* p : params::All)
        if (isSound(*p))
            rows[i++] = p;
    return rows;
}();

// The position of `id` in SoundRowTable, or -1 for a parameter that a patch does not hold; callers
// test the sign before they index.
std::ptrdiff_t rowIndex(std::string_view id) {
    for (std::size_t i = 0; i < SoundRowTable.size(); ++i)
        if (SoundRowTable[i]->id == id)
            return std::ptrdiff_t(i);
    return -1;
}

// A row that counts things takes whole numbers; a time in ms may take any.
bool counts(const params::Parameter& p) {
    // So level (step 1, no unit) refuses 0.5, while attack (step 1, in ms) accepts 12.5.
    return p.step >= 1 && p.unit.empty();
}

// Patches are small; a bigger file is not one.
constexpr std::uintmax_t MaxFileBytes = 1 << 20;

// Decodes each sequence: the lead byte gives its length and first bits, and the bytes after it add
// six bits each. Empty text passes.
bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80)
            len = 1, cp = c;
        else if ((c & 0xE0) == 0xC0)
            len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            len = 4, cp = c & 0x07;
        else
            return false;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            // For C3 A9, cp starts at 3 and becomes 3 * 64 + 0x29 = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode's end are not UTF-8.
        static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // `least` is indexed by length: C0 80 decodes to 0 in two bytes, below 0x80, and is
        // refused.
        if (cp < least[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    // '\r' counts as blank, so files with CRLF line ends read like the others.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Text on one line: control characters become spaces, and the ends are trimmed.
std::string oneLine(std::string_view s) {
    std::string out(s);
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
    // letters would turn into spaces.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return std::string(trimmed(out));
}

std::string inQuotes(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

std::string allowedText(const params::Parameter& p) {
    // Bands takes only the listed counts, so they are spelled out: "4, 8, 16 or 32".
    if (&p == &params::Bands) {
        std::string all;
        for (std::size_t i = 0; i < params::BandCounts.size(); ++i)
            all += (i == 0                               ? ""
                    : i + 1 == params::BandCounts.size() ? " or "
                                                         : ", ") +
                   std::to_string(params::BandCounts[i]);
        return all;
    }
    return std::string(counts(p) ? "a whole number" : "a number") + " from " +
           params::ShortestText(p.min) + " to " + params::ShortestText(p.max);
}

} // namespace

std::span<const params::Parameter* const> SoundRows() {
    return SoundRowTable;
}

// The one rule for values that Read accepts; allowedText puts the same rule into words, so the two
// must change together.
bool Allowed(const params::Parameter& p, double v) {
    if (!std::isfinite(v) || !p.Contains(v))
        return false;
    if (counts(p) && v != std::floor(v))
        return false;
    // 12 lies within the range of Bands but is refused, as it is not one of BandCounts.
    if (&p == &params::Bands)
        return std::find(params::BandCounts.begin(), params::BandCounts.end(), v) !=
               params::BandCounts.end();
    return true;
}

// Pushed in table order, which Get and Set rely on when they index by rowIndex.
std::vector<double> Patch::defaults() {
    std::vector<double> v;
    for (const params::Parameter* p : SoundRowTable)
        v.push_back(p->def);
    return v;
}

Patch Patch::Init() {
    Patch p;
    p.name = InitName;
    return p;
}

// A parameter outside the table, or past the end of `values`, reads as its own default.
double Patch::Get(const params::Parameter& p) const {
    const std::ptrdiff_t i = rowIndex(p.id);
    return i < 0 || std::size_t(i) >= values.size() ? p.def : values[std::size_t(i)];
}

// Stores v unchecked and ignores parameters outside the table; a caller with a doubtful value asks
// Allowed first.
void Patch::Set(const params::Parameter& p, double v) {
    const std::ptrdiff_t i = rowIndex(p.id);
    if (i >= 0 && std::size_t(i) < values.size())
        values[std::size_t(i)] = v;
}

// Reads line by line and does not give up: a bad line adds a problem and leaves the default or
// fallback in place, so the result is a usable patch whatever the text holds.
Reading Read(std::string_view text, std::string_view source, std::string_view fallbackName,
             std::span<const params::Parameter* const> extraRows) {
    Reading r;
    r.patch.name = oneLine(fallbackName);
    // `extras` runs parallel to `extraRows`, one value for each row, starting from the defaults.
    for (const params::Parameter* p : extraRows)
        r.extras.push_back(p->def);
    // A byte order mark would otherwise become part of the first line's key.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    static constexpr std::string_view textKeys[] = {NameKey, AuthorKey, DescriptionKey};
    // The rows, then the text keys, then the extra rows.
    std::vector<bool> seen(SoundRowTable.size() + std::size(textKeys) + extraRows.size(), false);
    std::size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        // With no newline left, find gives npos and the minimum the text's length, so an
        // unfinished last line is read too.
        const std::size_t nl = std::min(text.find('\n'), text.size());
        const std::string_view raw = text.substr(0, nl);
        text.remove_prefix(std::min(nl + 1, text.size()));
        const std::string where = std::string(source) + ":" + std::to_string(lineNo) + ": ";
        // Checked before anything is quoted, so the keys and values in the messages below are
        // valid UTF-8.
        if (!validUtf8(raw)) {
            r.problems.push_back(where + "not UTF-8 text, ignored");
            continue;
        }
        const std::string_view line = trimmed(raw);
        // '#' opens a comment only at the start of a line; further on it belongs to the value.
        if (line.empty() || line.front() == '#')
            continue;
        // The first '=' splits the line, so a description may contain more of them.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            r.problems.push_back(where + "not \"key = value\", ignored");
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, eq));
        const std::string_view value = trimmed(line.substr(eq + 1));
        const auto textKey = std::find(std::begin(textKeys), std::end(textKeys), key);
        const std::ptrdiff_t row = rowIndex(key);
        const auto extra = std::find_if(extraRows.begin(), extraRows.end(),
                                        [&](const params::Parameter* p) { return p->id == key; });
        // One numbering for all keys: with 27 rows, slots 0 to 26 are rows, 27 to 29 the text
        // keys, and the extras start at 30.
        const std::size_t textSlot = SoundRowTable.size();
        const std::size_t extraSlot = textSlot + std::size(textKeys);
        std::size_t slot = 0;
        if (row >= 0)
            slot = std::size_t(row);
        else if (textKey != std::end(textKeys))
            slot = textSlot + std::size_t(textKey - std::begin(textKeys));
        else if (extra != extraRows.end())
            slot = extraSlot + std::size_t(extra - extraRows.begin());
        else {
            r.problems.push_back(where + "unknown key " + inQuotes(oneLine(key)) + ", ignored");
            continue;
        }
        if (seen[slot]) {
            r.problems.push_back(where + std::string(key) + " is given twice; the first is kept");
            continue;
        }
        // Marked before the value is checked, so a line with a refused value still claims its key.
        seen[slot] = true;
        if (slot >= textSlot && slot < extraSlot) {
            // An empty author or description is accepted; an empty name leaves the fallback.
            std::string v = oneLine(value);
            if (key == NameKey && v.empty())
                r.problems.push_back(where + "the name is empty; " + inQuotes(r.patch.name) +
                                     " is kept");
            else
                (key == NameKey     ? r.patch.name
                 : key == AuthorKey ? r.patch.author
                                    : r.patch.description) = std::move(v);
            continue;
        }
        // If row is negative here, `extra` points at a match: the other cases have already
        // continued.
        const params::Parameter& p = row >= 0 ? *SoundRowTable[slot] : **extra;
        const auto v = params::ParseNumber(value);
        if (!v || !Allowed(p, *v)) {
            r.problems.push_back(where + std::string(key) + " must be " + allowedText(p) +
                                 ", not " + inQuotes(oneLine(value)) + "; " +
                                 params::ShortestText(p.def) + " is kept");
            continue;
        }
        (row >= 0 ? r.patch.values[slot] : r.extras[slot - extraSlot]) = *v;
    }
    return r;
}

// A file that cannot be used still gives a Reading: a patch named after the file, with one problem
// that says why.
Reading Load(const std::filesystem::path& file) {
    const std::string stem = file.stem().string();
    const std::string source = file.string();
    auto refused = [&](const std::string& why) {
        Reading r;
        r.patch.name = oneLine(stem);
        r.problems.push_back(source + ": " + why);
        return r;
    };
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        return refused("is a folder, not a patch");
    // This call resets `ec`, so a missing file, which is_directory merely answers with false, is
    // reported here.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec)
        return refused("cannot be read: " + ec.message());
    if (size > MaxFileBytes)
        return refused("is too large to be a patch");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Tests `in`, not `bytes`: copying an empty file sets the fail bit on `bytes` alone, and such
    // a file reads as a patch of defaults.
    if (!in)
        return refused("cannot be read");
    return Read(bytes.str(), source, stem);
}

// Produces text that Read takes back. oneLine matters here: a newline inside a name would
// otherwise start a line of its own and could pass for another key.
std::string Write(const Patch& p, std::span<const Extra> extras) {
    std::string out = "# Brimvale patch\n";
    out += std::string(NameKey) + " = " + oneLine(p.name) + "\n";
    if (const std::string a = oneLine(p.author); !a.empty())
        out += std::string(AuthorKey) + " = " + a + "\n";
    if (const std::string d = oneLine(p.description); !d.empty())
        out += std::string(DescriptionKey) + " = " + d + "\n";
    out += "\n";
    // Rows at their default are written too, so a saved sound does not depend on later defaults.
    for (const params::Parameter* row : SoundRowTable)
        out += std::string(row->id) + " = " + params::ShortestText(p.Get(*row)) + "\n";
    // Read knows these keys only when it is given the same rows as `extraRows`; otherwise it
    // reports them as unknown.
    for (const Extra& e : extras)
        out += std::string(e.row->id) + " = " + params::ShortestText(e.value) + "\n";
    return out;
}

// Returns an empty string on success, else the message. The text goes to a temporary file first,
// so a failed write leaves an existing patch as it was.
std::string Save(const Patch& p, const std::filesystem::path& file) {
    std::error_code ec;
    // A bare file name has no parent, and creating an empty path would be an error.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return "cannot make the folder " + file.parent_path().string() + ": " + ec.message();
    std::filesystem::path temp = file;
    // Appended to the full name, so the temporary file sits in the same folder and the rename
    // stays within one file system.
    temp += ".tmp";
    {
        // The enclosing block closes the stream before the rename, which Windows may refuse for an
        // open file.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << Write(p);
        // Buffered text may fail only when it is written out, so flush before testing the stream.
        out.flush();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return "cannot write " + file.string();
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        // A separate code, so that the clean-up does not overwrite the rename's error, which the
        // message reports.
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return "cannot write " + file.string() + ": " + ec.message();
    }
    return {};
}

} // namespace patch
