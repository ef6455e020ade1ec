// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the plugin tests of every format play and how they compare: a script of MIDI events and
// the message a keyboard sends for each, the largest difference between two outputs, a peak.

#include "engine/vocoder_core.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace plugin::test {

// The message for a note, pedal, freeze, bend or panic event; empty for band and carrier events,
// which are control changes, not MIDI.
inline std::vector<std::uint8_t> MidiFor(const engine::CoreEvent& e) {
    using Type = engine::CoreEvent::Type;
    switch (e.type) {
    case Type::NoteOn:
        return {0x90, e.note, e.velocity};
    case Type::NoteOff:
        return {0x82, e.note, 0x40};
    case Type::Sustain:
        return {0xB0, 64, std::uint8_t(e.number ? 127 : 0)};
    case Type::Freeze:
        return {0xB0, 80, std::uint8_t(e.number ? 127 : 0)};
    case Type::ReleaseAll:
        return {0xB0, 123, 0};
    case Type::SoundOff:
        return {0xB0, 120, 0};
    case Type::PitchBend: {
        const int v = int(std::lround(e.amount / 2 * 8192 + 8192));
        return {0xE0, std::uint8_t(v & 0x7F), std::uint8_t(v >> 7)};
    }
    default:
        return {};
    }
}

// A chord that changes at frames no block size here lines up with, the pedal holding a note
// past its release, a bend, a panic and a fresh note after it.
inline std::vector<engine::CoreEvent> Playing() {
    using engine::CoreEvent;
    using Type = CoreEvent::Type;
    return {
        CoreEvent::NoteOn(48, 100, 0),
        CoreEvent::NoteOn(52, 90, 37),
        CoreEvent::NoteOn(55, 127, 1501),
        CoreEvent::NoteOff(52, 4099),
        CoreEvent::NoteOn(60, 64, 6001),
        CoreEvent::Make(Type::Sustain, 1, 0, 8191),
        CoreEvent::NoteOff(48, 9000),
        CoreEvent::NoteOn(64, 0, 9500), // velocity 0: a note off for a note not sounding
        CoreEvent::Make(Type::PitchBend, 0, 1.0, 11111),
        CoreEvent::Make(Type::Sustain, 0, 0, 14000),
        CoreEvent::Make(Type::PitchBend, 0, -0.5, 17003),
        CoreEvent::NoteOff(55, 19999),
        CoreEvent::Make(Type::ReleaseAll, 0, 0, 24001),
        CoreEvent::NoteOn(67, 110, 26000),
        CoreEvent::Make(Type::SoundOff, 0, 0, 30001),
        CoreEvent::NoteOn(43, 100, 30002),
        CoreEvent::NoteOn(50, 100, 33000),
    };
}

inline float MaxAbsDifference(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    float worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

inline float Peak(std::span<const float> v) {
    float p = 0;
    for (float s : v)
        p = std::max(p, std::abs(s));
    return p;
}

} // namespace plugin::test
