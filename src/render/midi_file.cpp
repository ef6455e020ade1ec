// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/midi_file.h"

#include <algorithm>
#include <map>

namespace render {
namespace {

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | std::uint32_t(b[at + 3]);
}

// A message at its tick, from one track.
struct TickEvent {
    // Counted from the start of the track, not from the event before.
    std::uint64_t tick;
    std::array<std::uint8_t, 3> bytes;
};

// Reads one track's events, keeping the channel messages that play (notes, controllers, pitch
// bend) and tempo changes (tick to microseconds a quarter note).
class TrackReader {
public:
    // `events` belongs to one track, while `tempos` is shared by the readers of all tracks, so a
    // tempo change found in one track applies to the others as well.
    TrackReader(std::span<const std::uint8_t> body, std::vector<TickEvent>& events,
                std::map<std::uint64_t, std::uint32_t>& tempos)
        : body(body), events(events), tempos(tempos) {}

    // On false, events read before the damage are still in the outputs, so the caller has to
    // discard them.
    bool Run() {
        std::uint8_t running = 0;
        while (pos < body.size()) {
            std::uint32_t delta = 0;
            if (!varLen(delta) || pos >= body.size())
                return false;
            // Advances for skipped events too, so they still push later ones back: deltas 96, 0
            // and 96 give ticks 96, 96 and 192.
            tick += delta;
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
                // A byte with the top bit clear is already the first data byte under running
                // status, so `pos` stays on it and the last status is used again. Before the first
                // status there is nothing to repeat, and the track is refused.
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
        if (type == 0x51 && len == 3) {
            const std::size_t at = pos - 3;
            // Three bytes, high first: 0x07 0xA1 0x20 is 500000 microseconds a quarter note.
            const std::uint32_t micros =
                std::uint32_t(body[at]) << 16 | std::uint32_t(body[at + 1]) << 8 | body[at + 2];
            // A tempo of zero would make time stand still, so it is ignored and the tempo before
            // it goes on.
            if (micros > 0)
                tempos[tick] = micros; // the later of two changes at one tick wins
        }
        return true;
    }
    bool channel(std::uint8_t status) {
        const int kind = status & 0xF0;
        const std::size_t n = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        if (body.size() - pos < n)
            return false;
        // Both data bytes are checked even for messages that are then dropped, so a stray status
        // byte is caught as damage and not read as data.
        for (std::size_t i = 0; i < n; ++i)
            if (body[pos + i] & 0x80)
                return false;
        if (kind == 0x80 || kind == 0x90 || kind == 0xB0 || kind == 0xE0)
            events.push_back({tick, {status, body[pos], body[pos + 1]}});
        pos += n;
        return true;
    }
    // Seven bits a byte, high group first, until a byte with its top bit clear: 0x81 0x48 gives 1
    // * 128 + 72 = 200. A fourth byte that still asks for more, or the end of the track, is a
    // failure.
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
    bool skip(std::uint32_t n) {
        if (n > body.size() - pos)
            return false;
        pos += n;
        return true;
    }

    std::span<const std::uint8_t> body;
    std::vector<TickEvent>& events;
    std::map<std::uint64_t, std::uint32_t>& tempos;
    std::size_t pos = 0;
    std::uint64_t tick = 0;
};

// Seconds at `tick` through the tempo map: each change's own time, then the rest at its tempo.
class TempoMap {
public:
    // Relies on the map's tick order. At 96 ticks a quarter, changes to 500000 at tick 0 and
    // 250000 at tick 192 give segments starting at 0 s and 1 s.
    TempoMap(const std::map<std::uint64_t, std::uint32_t>& changes, double ticksPerQuarter)
        : perQuarter(ticksPerQuarter) {
        std::uint64_t at = 0;
        double seconds = 0, micros = DefaultMicros;
        for (const auto& [tick, tempo] : changes) {
            // The stretch up to this change still runs at the tempo before it, so this comes
            // before `micros` is updated.
            seconds += double(tick - at) * micros / (perQuarter * 1e6);
            segments.push_back({tick, seconds, double(tempo)});
            at = tick;
            micros = tempo;
        }
    }
    // Finds the first segment that starts after `tick` and steps back to the one in force. With
    // the segments above, tick 229 is 37 ticks past 192, which gives 1 + 37 * 250000 / 96000000,
    // about 1.096 s.
    double Seconds(std::uint64_t tick) const {
        auto it = std::upper_bound(segments.begin(), segments.end(), tick,
                                   [](std::uint64_t t, const Segment& s) { return t < s.tick; });
        // No change at or before this tick, or none in the file: the default tempo has run since
        // the start.
        if (it == segments.begin())
            return double(tick) * DefaultMicros / (perQuarter * 1e6);
        --it;
        return it->seconds + double(tick - it->tick) * it->micros / (perQuarter * 1e6);
    }

private:
    static constexpr double DefaultMicros = 500000; // 120 beats a minute
    struct Segment {
        std::uint64_t tick;
        double seconds, micros;
    };
    double perQuarter;
    std::vector<Segment> segments;
};

} // namespace

std::optional<MidiFileContents> ReadMidiFile(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t header[] = {'M', 'T', 'h', 'd'};
    static constexpr std::uint8_t track[] = {'M', 'T', 'r', 'k'};
    if (bytes.size() < 14 || !std::equal(header, header + 4, bytes.begin()) || be32(bytes, 4) < 6)
        return std::nullopt;
    const std::uint8_t divHigh = bytes[12], divLow = bytes[13];
    // The top bit marks SMPTE timing. This returns before a track is read, so damage further on
    // goes unreported in such a file.
    if (divHigh & 0x80)
        return MidiFileContents{{}, true};
    const unsigned ticksPerQuarter = unsigned(divHigh) << 8 | divLow;
    if (ticksPerQuarter == 0)
        return std::nullopt;
    std::vector<std::vector<TickEvent>> tracks;
    std::map<std::uint64_t, std::uint32_t> tempos;
    for (std::size_t at = 0; bytes.size() - at >= 8;) {
        // Added up in 64 bits, so a length near the 32-bit limit fails the check below and does
        // not wrap to a small offset.
        const std::uint64_t end = at + 8 + std::uint64_t(be32(bytes, at + 4));
        if (end > bytes.size())
            return std::nullopt;
        if (at > 0 && std::equal(track, track + 4, bytes.begin() + std::ptrdiff_t(at))) {
            tracks.emplace_back();
            const auto body = bytes.subspan(at + 8, std::size_t(end) - at - 8);
            // The reader holds a reference into `tracks`, which the next emplace_back may move, so
            // it lives only for this statement.
            if (!TrackReader(body, tracks.back(), tempos).Run())
                return std::nullopt;
        }
        at = std::size_t(end);
    }
    if (tracks.empty())
        return std::nullopt;
    std::vector<TickEvent> all;
    for (const auto& t : tracks)
        all.insert(all.end(), t.begin(), t.end());
    // Tracks were appended in order, so a stable sort by tick keeps ties in track order.
    std::stable_sort(all.begin(), all.end(),
                     [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
    // Built only after the last track is read, since a later track may hold tempo changes that
    // move events of an earlier one.
    const TempoMap map(tempos, double(ticksPerQuarter));
    MidiFileContents contents;
    contents.events.reserve(all.size());
    for (const TickEvent& e : all)
        contents.events.push_back({map.Seconds(e.tick), e.bytes});
    return contents;
}

} // namespace render
