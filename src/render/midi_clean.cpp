/*
 * Rewrites a standard MIDI file into a smaller one that holds only playing messages and tempo
 * changes. CleanMidi checks the header and walks the chunks; for each track it writes a chunk
 * header with a zero length, lets a TrackCleaner append the events to the same buffer, then fills
 * in the real length. The file header is put in front last, when the number of tracks is known. A
 * failure in one track or chunk refuses the whole file, so no partly cleaned result gets out.
 */
#include "render/midi_clean.h"

#include <algorithm>
#include <initializer_list>

namespace render {
namespace {

constexpr std::uint32_t maxDelta = 0x0FFFFFFF; // the largest variable-length quantity

// Big-endian read without a bounds check: the caller makes sure that four bytes follow `at`.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | std::uint32_t(b[at + 3]);
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// Splits the value into 7-bit groups, lowest first, then writes them highest first with the top
// bit set on all but the last. For example 200 gives the groups 0x48 and 0x01 and is written as
// 0x81 0x48. Four groups hold 28 bits, which is why `pending` may not pass maxDelta.
void putVarLen(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = std::uint8_t(v & 0x7F);
        v >>= 7;
    } while (v && n < 4);
    while (n > 1)
        out.push_back(std::uint8_t(0x80 | groups[--n]));
    out.push_back(groups[0]);
}

// Rewrites one track's events into `out`, keeping the channel messages that play (notes,
// controllers, pitch bend) and tempo changes.
class TrackCleaner {
public:
    // Keeps a view of the body and a reference to the output, so both must outlive the cleaner.
    // The position is not rewound: one cleaner does one Run.
    TrackCleaner(std::span<const std::uint8_t> body, std::vector<std::uint8_t>& out)
        : body(body), out(out) {}

    bool Run() {
        std::uint8_t running = 0;
        while (pos < body.size()) {
            std::uint32_t delta = 0;
            // Both terms are at most maxDelta before the addition, so the 32-bit sum cannot wrap
            // before it is compared. A delta with no event after it counts as damage.
            if (!varLen(delta) || pos >= body.size() || (pending += delta) > maxDelta)
                return false;
            const std::uint8_t b = body[pos];
            if (b == 0xFF) {
                bool end = false;
                if (!meta(end))
                    return false;
                if (end)
                    break; // anything after the end of the track is not part of it
            } else if (b == 0xF0 || b == 0xF7) { // system exclusive: skipped
                ++pos;
                std::uint32_t len = 0;
                if (!varLen(len) || !skip(len))
                    return false;
            } else if (b >= 0xF1) { // other system messages do not belong in a file
                return false;
            } else {
                if (b & 0x80) {
                    running = b;
                    ++pos;
                } else if (running == 0) {
                    return false;
                }
                if (!channel(running))
                    return false;
            }
        }
        // Written whether or not the track had its own end event. It takes the ticks still
        // pending, so time left by dropped events at the end is kept.
        put({0xFF, 0x2F, 0x00});
        return true;
    }

private:
    bool meta(bool& end) {
        if (body.size() - pos < 2)
            return false;
        const std::uint8_t type = body[pos + 1];
        pos += 2;
        std::uint32_t len = 0;
        if (!varLen(len) || !skip(len))
            return false;
        end = type == 0x2F;
        // The body has already been skipped, so its three bytes lie just before `pos`. A tempo
        // event of another length is dropped like other meta events, and its delta stays in
        // `pending`.
        if (type == 0x51 && len == 3) {
            const std::size_t at = pos - 3;
            put({0xFF, 0x51, 0x03, body[at], body[at + 1], body[at + 2]});
        }
        return true;
    }
    bool channel(std::uint8_t status) {
        const int kind = status & 0xF0;
        // Program change and channel pressure carry one data byte, the other channel messages two.
        const std::size_t n = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        if (body.size() - pos < n)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            if (body[pos + i] & 0x80)
                return false;
        if (kind == 0x80 || kind == 0x90 || kind == 0xB0 || kind == 0xE0)
            put({status, body[pos], body[pos + 1]});
        pos += n;
        return true;
    }
    // Writing the collected ticks and clearing them is what keeps kept events in place: if an
    // event 48 ticks on is dropped and the next comes 48 later, that one is written with delta 96.
    void put(std::initializer_list<std::uint8_t> event) {
        putVarLen(out, pending);
        pending = 0;
        out.insert(out.end(), event);
    }
    bool varLen(std::uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4 && pos < body.size(); ++i) {
            const std::uint8_t b = body[pos++];
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    // Compares with the bytes left instead of adding to `pos`, which never passes the end, so a
    // huge length cannot wrap around.
    bool skip(std::uint32_t n) {
        if (n > body.size() - pos)
            return false;
        pos += n;
        return true;
    }

    std::span<const std::uint8_t> body;
    std::vector<std::uint8_t>& out;
    std::size_t pos = 0;
    std::uint32_t pending = 0; // ticks since the last event written
};

} // namespace

std::optional<std::vector<std::uint8_t>> CleanMidi(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t header[] = {'M', 'T', 'h', 'd'};
    static constexpr std::uint8_t track[] = {'M', 'T', 'r', 'k'};
    if (bytes.size() < 14 || !std::equal(header, header + 4, bytes.begin()) || be32(bytes, 4) < 6)
        return std::nullopt;
    const std::uint8_t divHigh = bytes[12], divLow = bytes[13];
    if (divHigh == 0 && divLow == 0)
        return std::nullopt;
    std::vector<std::uint8_t> tracks;
    std::uint16_t count = 0;
    // `at` never exceeds the size because each chunk end is checked below, so the subtraction
    // cannot wrap. Fewer than 8 bytes at the end cannot hold a chunk header and are ignored.
    for (std::size_t at = 0; bytes.size() - at >= 8;) {
        const std::uint64_t end = at + 8 + std::uint64_t(be32(bytes, at + 4));
        if (end > bytes.size())
            return std::nullopt;
        if (at > 0 && std::equal(track, track + 4, bytes.begin() + std::ptrdiff_t(at))) {
            if (count == 0xFFFF)
                return std::nullopt;
            tracks.insert(tracks.end(), std::begin(track), std::end(track));
            // An index, not a pointer, because the vector may reallocate while the track is
            // appended.
            const std::size_t lenAt = tracks.size();
            putBe32(tracks, 0);
            const auto body = bytes.subspan(at + 8, std::size_t(end) - at - 8);
            if (!TrackCleaner(body, tracks).Run())
                return std::nullopt;
            // The chunk length counts neither the tag nor its own four bytes.
            const auto len = std::uint32_t(tracks.size() - lenAt - 4);
            for (int i = 0; i < 4; ++i)
                tracks[lenAt + std::size_t(i)] = std::uint8_t(len >> (24 - 8 * i));
            ++count;
        }
        at = std::size_t(end);
    }
    if (count == 0)
        return std::nullopt;
    // Format 0 for a single track and 1 for several, then the track count in two bytes, high
    // first: 300 tracks give 0x01 0x2C. The time division is copied unchanged.
    std::vector<std::uint8_t> out = {'M',
                                     'T',
                                     'h',
                                     'd',
                                     0,
                                     0,
                                     0,
                                     6,
                                     0,
                                     std::uint8_t(count > 1),
                                     std::uint8_t(count >> 8),
                                     std::uint8_t(count),
                                     divHigh,
                                     divLow};
    out.insert(out.end(), tracks.begin(), tracks.end());
    return out;
}

} // namespace render
