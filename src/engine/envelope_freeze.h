// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Freeze: the band envelopes hold their values, so that the chords keep saying the last vowel.

#include <cstddef>
#include <span>
#include <vector>

namespace engine {

// Sits after the envelope followers, which keep running: frozen, it hands on the values they had
// when freeze came on; thawed, it moves from those back to the live ones over ThawMs, so the
// sound does not step. Prepare allocates; the rest is real-time safe. Not thread-safe.
class EnvelopeFreeze {
public:
    static constexpr double ThawMs = 20;

    void Prepare(std::size_t maxBands, double sampleRate);
    void SetFrozen(bool on);
    void Reset();
    bool Frozen() const { return frozen; }
    // Idle: not frozen nor thawing, so the envelopes pass untouched and need not come here.
    bool Idle() const { return !frozen && thawLeft == 0; }

    // One sample's envelopes, a value per band (at most maxBands), rewritten in place.
    void Process(std::span<double> envelopes);

private:
    std::vector<double> held;
    std::size_t bands = 0; // how many of held are set
    bool frozen = false;
    bool capture = false; // the next sample's envelopes are the ones to hold
    int thawSamples = 1;
    int thawLeft = 0;
};

} // namespace engine
