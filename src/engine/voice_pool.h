// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sounding voices and what a note does to them, shared by the real-time core and the
// reference VoiceManager.

#include "engine/voice.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {

// At most one voice per note, oldest first, in storage of its own: the pool never allocates.
// A copy takes only the sounding voices.
class VoicePool {
public:
    // One voice per 8-bit note number, since a note that sounds again takes back its voice.
    static constexpr std::size_t Capacity = 256;

    VoicePool() = default;
    VoicePool(const VoicePool& other) { *this = other; }
    VoicePool& operator=(const VoicePool& other) {
        std::copy_n(other.voices.begin(), other.count, voices.begin());
        count = other.count;
        return *this;
    }

    std::span<Voice> Sounding() { return std::span(voices).first(count); }
    std::span<const Voice> Sounding() const { return std::span(voices).first(count); }
    std::size_t Count() const { return count; }

    // The voice that sounds `note`, held or releasing, starts again at `velocity` (its phase
    // kept, its release undone), and `fresh` is false; or a new voice joins at the end, silent
    // in phase, with `releaseDur` samples of release, and `fresh` is true.
    Voice& Start(std::uint8_t note, std::uint8_t velocity, int releaseDur, bool& fresh);
    // The voice that holds `note` and has not begun its release, or null.
    Voice* Held(std::uint8_t note);
    // Begins v's release, `releaseDur` samples long, from its start.
    static void Release(Voice& v, int releaseDur) {
        v.releasing = true;
        v.releasePos = 0;
        v.releaseDur = releaseDur;
    }
    // Every voice gone at once.
    void Clear() { count = 0; }
    // The voices whose release has ended leave; the others keep their order.
    void RemoveFinished();

private:
    std::array<Voice, Capacity> voices{};
    std::size_t count = 0;
};

} // namespace engine
