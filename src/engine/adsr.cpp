// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adsr.h"

#include <algorithm>

namespace engine {

void Adsr::Set(int attack, int decay, double sustain, int release) {
    attackSamples = std::max(attack, 0);
    decaySamples = std::max(decay, 0);
    sustainLevel = std::clamp(sustain, 0.0, 1.0);
    releaseSamples = std::max(release, 0);
}

void Adsr::NoteOn() {
    stage = Stage::Attack;
    from = level;
    pos = 0;
}

void Adsr::NoteOff() {
    if (stage == Stage::Idle || stage == Stage::Release)
        return;
    stage = Stage::Release;
    from = level;
    pos = 0;
}

void Adsr::Reset() {
    stage = Stage::Idle;
    level = 0;
    from = 0;
    pos = 0;
}

double Adsr::Next() {
    // A stage that has run its length hands over to the next before this sample is made, so a
    // zero-length stage takes no sample at all.
    switch (stage) {
    case Stage::Idle:
        return level = 0;
    case Stage::Attack:
        if (pos < attackSamples) {
            // The same ramp as the voice's plain attack when it starts from silence.
            level = from + (1 - from) * (double(pos++) / attackSamples);
            return level;
        }
        stage = Stage::Decay;
        from = 1;
        pos = 0;
        [[fallthrough]];
    case Stage::Decay:
        if (pos < decaySamples) {
            level = 1 - (1 - sustainLevel) * (double(pos++) / decaySamples);
            return level;
        }
        stage = Stage::Sustain;
        [[fallthrough]];
    case Stage::Sustain:
        return level = sustainLevel;
    case Stage::Release:
        if (pos < releaseSamples) {
            level = from * (1 - double(pos++) / releaseSamples);
            return level;
        }
        Reset();
        return level;
    }
    return level;
}

} // namespace engine
