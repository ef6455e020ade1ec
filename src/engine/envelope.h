// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A peak envelope follower with separate attack and release smoothing.

#include <cmath>

namespace engine {

// Follows the magnitude of a signal. Not thread-safe: its owner serialises calls.
class EnvelopeFollower {
public:
    EnvelopeFollower(double attackSeconds, double releaseSeconds, double sampleRate);

    // Takes one sample and returns the new envelope.
    double Process(double x) {
        const double a = std::abs(x);
        const double c = a > envelope ? attackCoeff : releaseCoeff;
        envelope = (1 - c) * a + c * envelope;
        return envelope;
    }
    // Sets the envelope back to 0.
    void Reset() { envelope = 0; }

    double AttackCoeff() const { return attackCoeff; }
    double ReleaseCoeff() const { return releaseCoeff; }
    double Envelope() const { return envelope; }

private:
    double attackCoeff;
    double releaseCoeff;
    double envelope = 0;
};

// A follower with zero envelope; time constants in seconds, sample rate in Hz.
EnvelopeFollower NewEnvelopeFollower(double attackSeconds, double releaseSeconds,
                                     double sampleRate);

} // namespace engine
