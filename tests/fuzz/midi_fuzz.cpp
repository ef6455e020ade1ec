// SPDX-License-Identifier: GPL-3.0-or-later
// Coverage-guided fuzzing of the MIDI byte-stream reader. Besides crashes, hangs and sanitizer
// reports, any input breaks the run when the events it reads are not what the reader promises:
// only the kinds it translates, notes and velocities within MIDI's 7 bits, a bend within its
// range, and the same events whether the bytes come in one piece or split anywhere (the first
// byte chooses where).
#include "midi/message_parser.h"
#include "midi/midi_event.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using engine::CoreEvent;
using Type = CoreEvent::Type;

void fail(const char* what) {
    std::fprintf(stderr, "midi_fuzz: %s\n", what);
    std::abort();
}

bool same(const CoreEvent& a, const CoreEvent& b) {
    return a.type == b.type && a.note == b.note && a.velocity == b.velocity &&
           a.number == b.number && a.amount == b.amount && a.time == b.time;
}

// The events of `bytes` fed in pieces that end at each of `cuts`.
std::vector<CoreEvent> read(std::span<const std::uint8_t> bytes,
                            std::span<const std::size_t> cuts) {
    midi::MessageParser parser;
    std::vector<CoreEvent> events;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        parser.Feed(bytes.subspan(from, cut - from), 0,
                    [&](const CoreEvent& e) { events.push_back(e); });
        from = cut;
    }
    parser.Feed(bytes.subspan(from), 0, [&](const CoreEvent& e) { events.push_back(e); });
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::vector<CoreEvent> whole = read(bytes, {});
    for (const CoreEvent& e : whole) {
        switch (e.type) {
        case Type::NoteOn:
        case Type::NoteOff:
            if (e.note > 127 || e.velocity > 127)
                fail("a note or velocity beyond 7 bits");
            break;
        case Type::PitchBend:
            if (!(std::abs(e.amount) <= midi::PitchBendRangeSemitones))
                fail("a bend beyond its range");
            break;
        case Type::ModWheel:
            if (!(e.amount >= 0 && e.amount <= 1))
                fail("a mod wheel beyond 0..1");
            break;
        case Type::Sustain:
        case Type::Freeze:
            if (e.number != 0 && e.number != 1)
                fail("a switch neither down nor up");
            break;
        case Type::ReleaseAll:
        case Type::SoundOff:
            break;
        default:
            fail("an event of a kind MIDI never makes");
        }
    }
    // Two cuts from the first byte: anywhere, byte by byte.
    const std::size_t first = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    const std::size_t second = first + (bytes.size() - first) / 2;
    const std::size_t cuts[] = {first, second};
    const std::vector<CoreEvent> split = read(bytes, cuts);
    if (split.size() != whole.size())
        fail("split bytes read as a different number of events");
    for (std::size_t i = 0; i < whole.size(); ++i)
        if (!same(whole[i], split[i]))
            fail("split bytes read as different events");
    return 0;
}
