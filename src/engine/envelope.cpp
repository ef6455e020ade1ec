// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/envelope.h"

namespace engine {

// Turns each time constant into a per-sample decay factor: 5 ms at 44100 Hz spans 220.5 samples,
// so exp(-1 / 220.5) is about 0.9955.
EnvelopeFollower::EnvelopeFollower(double attackSeconds, double releaseSeconds, double sampleRate)
    : attackCoeff(std::exp(-1 / (attackSeconds * sampleRate))),
      releaseCoeff(std::exp(-1 / (releaseSeconds * sampleRate))) {}

EnvelopeFollower NewEnvelopeFollower(double attackSeconds, double releaseSeconds,
                                     double sampleRate) {
    return EnvelopeFollower(attackSeconds, releaseSeconds, sampleRate);
}

} // namespace engine
