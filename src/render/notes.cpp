// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/notes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace render {
namespace {

// Far beyond any render (about 6,600 years at 44100 Hz), yet safe to add block lengths to.
constexpr double MaxSample = 9.2e15;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A cursor over the note list that knows how to say where it stands.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text(text) {}

    void SkipSpace() {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
    }
    bool AtEnd() const { return pos >= text.size(); }
    // The '\0' at the end matches none of the characters the parsers look for, so they can compare
    // without testing AtEnd() first.
    char Peek() const { return AtEnd() ? '\0' : text[pos]; }
    // Has no bounds check: call it only after Peek() has matched a real character.
    void Advance() { ++pos; }
    std::size_t Pos() const { return pos; }

    // Leaves the cursor alone on failure. It accepts a minus sign, "inf" and "nan", so the caller
    // has to check the range.
    std::optional<double> Number() {
        double v = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), v);
        if (ec != std::errc())
            return std::nullopt;
        pos = std::size_t(ptr - text.data());
        return v;
    }
    // Digits too many for an unsigned are still consumed and come back as ~0u, which lets
    // parseChord() say "out of range" for 99999999999 instead of claiming that no number is there.
    std::optional<unsigned> Integer() {
        unsigned v = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), v);
        if (ec != std::errc() && ec != std::errc::result_out_of_range)
            return std::nullopt;
        pos = std::size_t(ptr - text.data());
        return ec == std::errc() ? v : ~0u;
    }

    // "--notes: at character N: <what>, found "<the rest of the word>"".
    std::unexpected<std::string> Fail(std::string_view what, std::size_t at) const {
        std::string msg =
            "--notes: at character " + std::to_string(at + 1) + ": " + std::string(what);
        std::size_t end = at;
        while (end < text.size() && !isSpace(text[end]) && text[end] != ';' && end - at < 20)
            ++end;
        msg += end > at ? ", found \"" + std::string(text.substr(at, end - at)) + "\""
                        : ", found the end";
        return std::unexpected(msg);
    }
    std::unexpected<std::string> Fail(std::string_view what) const { return Fail(what, pos); }

private:
    // A view, not a copy, so the text must outlive the scanner.
    std::string_view text;
    std::size_t pos = 0;
};

// One "time:chord" entry; an empty chord stands for "-".
struct Entry {
    double time = 0;
    std::vector<std::uint8_t> notes;
};

std::expected<std::vector<std::uint8_t>, std::string> parseChord(Scanner& s) {
    std::vector<std::uint8_t> notes;
    // A dash counts only as the whole chord: in "48,-" it is met by Integer(), which fails.
    if (s.Peek() == '-') {
        s.Advance();
        return notes;
    }
    for (;;) {
        s.SkipSpace();
        const std::size_t at = s.Pos();
        const auto note = s.Integer();
        if (!note)
            return s.Fail("expected a note number from 0 to 127 or \"-\"", at);
        if (*note > 127)
            return s.Fail("note number out of range 0 to 127", at);
        // A repeat is dropped, so "60,60" starts 60 once. The cast cannot truncate because of the
        // range check above.
        if (std::find(notes.begin(), notes.end(), std::uint8_t(*note)) == notes.end())
            notes.push_back(std::uint8_t(*note));
        s.SkipSpace();
        // Whatever follows the last number is left for parseEntry() to judge: "48.5" reads 48 and
        // stops at the '.'.
        if (s.Peek() != ',')
            return notes;
        s.Advance();
    }
}

std::expected<Entry, std::string> parseEntry(Scanner& s, double previousTime) {
    Entry e;
    const std::size_t at = s.Pos();
    const auto time = s.Number();
    if (!time)
        return s.Fail("expected a time in seconds", at);
    // NaN compares false with everything, so without isfinite() it would pass both this sign test
    // and the order test below.
    if (!std::isfinite(*time) || *time < 0)
        return s.Fail("a time must be a finite number of seconds, 0 or more", at);
    // An equal time is allowed; "1:69;1:-" puts a start and its release on the same sample.
    if (*time < previousTime)
        return s.Fail("a time must not be earlier than the one before it", at);
    e.time = *time;
    s.SkipSpace();
    if (s.Peek() != ':')
        return s.Fail("expected \":\" after the time");
    s.Advance();
    s.SkipSpace();
    auto notes = parseChord(s);
    if (!notes)
        return std::unexpected(notes.error());
    e.notes = std::move(*notes);
    s.SkipSpace();
    if (!s.AtEnd() && s.Peek() != ';')
        return s.Fail("expected \",\" or \";\"");
    return e;
}

// The events that take the sounding set from `sounding` to `chord`, at `sample`.
void changeChord(std::vector<std::uint8_t>& sounding, const std::vector<std::uint8_t>& chord,
                 std::int64_t sample, std::vector<NoteEvent>& events) {
    auto in = [](const std::vector<std::uint8_t>& set, std::uint8_t n) {
        return std::find(set.begin(), set.end(), n) != set.end();
    };
    // With {60,64} sounding and the chord {67,60}, this loop releases 64 and the next one starts
    // 67; 60 is in both and gets no event.
    for (std::uint8_t n : sounding)
        if (!in(chord, n))
            events.push_back({sample, n, 0});
    for (std::uint8_t n : chord)
        if (!in(sounding, n))
            events.push_back({sample, n, NoteListVelocity});
    // Must come last, since both loops compare with the old set.
    sounding = chord;
}

} // namespace

std::int64_t SampleAt(double seconds) {
    const double s = std::round(seconds * SampleRate);
    // The negated test also catches NaN, which would otherwise reach the integer cast.
    if (!(s > 0))
        return 0;
    // Clamping comes before the cast, as converting a double beyond the range of int64_t is
    // undefined.
    return std::int64_t(std::min(s, MaxSample));
}

std::expected<std::vector<NoteEvent>, std::string> ParseNoteList(std::string_view text) {
    Scanner s(text);
    std::vector<NoteEvent> events;
    std::vector<std::uint8_t> sounding;
    double previous = 0;
    bool anyEntry = false, anyNote = false;
    for (;;) {
        s.SkipSpace();
        if (s.AtEnd())
            break;
        if (s.Peek() == ';') { // an empty entry, as after a trailing separator
            s.Advance();
            continue;
        }
        auto entry = parseEntry(s, previous);
        if (!entry)
            return std::unexpected(entry.error());
        anyEntry = true;
        anyNote = anyNote || !entry->notes.empty();
        previous = entry->time;
        // Entries arrive in time order and rounding keeps that order, so the events come out
        // sorted without a sort.
        changeChord(sounding, entry->notes, SampleAt(entry->time), events);
    }
    if (!anyEntry)
        return std::unexpected(std::string("--notes: the note list is empty"));
    // Rests alone, as in "0:-; 1:-", are a mistake, as they would give no events at all.
    if (!anyNote)
        return std::unexpected(std::string("--notes: the note list starts no note"));
    return events;
}

} // namespace render
