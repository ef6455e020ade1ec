// SPDX-License-Identifier: GPL-3.0-or-later
#include "patch/sound.h"

#include "carrier/carrier.h"

#include <algorithm>

namespace patch {

engine::SoundOptions SoundOf(const Patch& p) {
    engine::SoundOptions o;
    o.attackMs = p.Get(params::Attack);
    o.followAttackMs = p.Get(params::FollowAttack);
    o.followReleaseMs = p.Get(params::FollowRelease);
    o.levelAuto = p.Get(params::Level) != 0;
    o.unvoiced = p.Get(params::Unvoiced);
    o.formantSemitones = p.Get(params::Formant);
    o.bandStages = int(p.Get(params::BandStages));
    o.smoothEnvelope = p.Get(params::Envelope) != 0;
    o.decayMs = p.Get(params::Decay);
    o.sustain = p.Get(params::Sustain);
    o.releaseMs = p.Get(params::Release);
    o.gateDb = p.Get(params::Gate);
    o.voiceHighpass = p.Get(params::VoiceHighpass) != 0;
    return o;
}

void SetSound(Patch& p, const engine::SoundOptions& o) {
    p.Set(params::Attack, o.attackMs);
    p.Set(params::FollowAttack, o.followAttackMs);
    p.Set(params::FollowRelease, o.followReleaseMs);
    p.Set(params::Level, o.levelAuto ? 1 : 0);
    p.Set(params::Unvoiced, o.unvoiced);
    p.Set(params::Formant, o.formantSemitones);
    p.Set(params::BandStages, o.bandStages);
    p.Set(params::Envelope, o.smoothEnvelope ? 1 : 0);
    p.Set(params::Decay, o.decayMs);
    p.Set(params::Sustain, o.sustain);
    p.Set(params::Release, o.releaseMs);
    p.Set(params::Gate, o.gateDb);
    p.Set(params::VoiceHighpass, o.voiceHighpass ? 1 : 0);
}

std::vector<std::string> CarriersOf(const Patch& p) {
    const auto bits = unsigned(p.Get(params::Presets));
    const std::vector<std::string> names = carrier::PresetNames();
    std::vector<std::string> on;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (bits & (1u << i))
            on.push_back(names[i]);
    return on;
}

double PresetsOf(const std::vector<std::string>& carriers) {
    const std::vector<std::string> names = carrier::PresetNames();
    unsigned bits = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (std::find(carriers.begin(), carriers.end(), names[i]) != carriers.end())
            bits |= 1u << i;
    return bits;
}

} // namespace patch
