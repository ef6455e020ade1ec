// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A patch as the engine hears it: its sound options and its carrier timbres.

#include "engine/sound_options.h"
#include "patch/patch.h"

#include <string>
#include <vector>

namespace patch {

engine::SoundOptions SoundOf(const Patch& p);
// The timbres its presets row switches on, in carrier::PresetNames() order.
std::vector<std::string> CarriersOf(const Patch& p);
// The presets row's value for `carriers` (names of carrier::PresetNames(); others are ignored).
double PresetsOf(const std::vector<std::string>& carriers);
// Stores the sound options into the patch's rows.
void SetSound(Patch& p, const engine::SoundOptions& o);

} // namespace patch
