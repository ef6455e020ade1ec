// SPDX-License-Identifier: GPL-3.0-or-later
#include "patch/sound.h"

#include "carrier/carrier.h"

#include <algorithm>

namespace patch {

// Converts between a patch's rows and what the engine takes. Sound options go through one field
// table in both directions, and carrier timbres are packed as bits of the presets row.
engine::SoundOptions SoundOf(const Patch& p) {
    engine::SoundOptions o;
    for (const engine::SoundField& f : engine::SoundFields)
        f.set(o, p.Get(*f.param));
    return o;
}

void SetSound(Patch& p, const engine::SoundOptions& o) {
    for (const engine::SoundField& f : engine::SoundFields)
        p.Set(*f.param, f.get(o));
}

std::vector<std::string> CarriersOf(const Patch& p) {
    const auto bits = unsigned(p.Get(params::Presets));
    const std::vector<std::string> names = carrier::PresetNames();
    std::vector<std::string> on;
    // Bit i stands for names[i], so a presets value of 5 gives the first and third names;
    // reordering PresetNames() would change what stored patches mean.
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
