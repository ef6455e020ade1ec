// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voice_pool.h"

namespace engine {

// Keeps the sounding voices packed at the front of a fixed array, with count marking their end.
// Start reuses or appends a slot and Held looks one up; RemoveFinished closes the gaps by moving
// voices, so a pointer taken before it may then refer to a different voice.
Voice& VoicePool::Start(std::uint8_t note, std::uint8_t velocity, int releaseDur, bool& fresh) {
    fresh = false;
    for (Voice& v : Sounding()) {
        if (v.note == note) {
            v.releasing = false;
            v.releasePos = 0;
            v.velocity = velocity / 127.0;
            return v;
        }
    }
    // Every other note has at most one voice, so there is room for this one.
    fresh = true;
    Voice& v = voices[count++];
    // The slot may still hold a voice that has left, so every field returns to its default first.
    v = Voice();
    v.note = note;
    v.freq = MidiNoteToFreq(note);
    v.velocity = velocity / 127.0;
    v.releaseDur = releaseDur;
    return v;
}

Voice* VoicePool::Held(std::uint8_t note) {
    for (Voice& v : Sounding())
        if (v.note == note && !v.releasing)
            return &v;
    return nullptr;
}

void VoicePool::RemoveFinished() {
    const auto kept =
        std::remove_if(voices.begin(), voices.begin() + std::ptrdiff_t(count),
                       [](const Voice& v) { return v.releasing && v.releasePos >= v.releaseDur; });
    count = std::size_t(kept - voices.begin());
}

} // namespace engine
