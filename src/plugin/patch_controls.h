// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A patch as a plugin's control values and back: each sound row to its port, the presets' row to
// its timbre toggles. The set that stands for other rows stays off, as a patch gives each row
// itself; what a patch does not hold keeps the plugin's default.

#include "patch/patch.h"
#include "plugin/performer.h"

#include <span>

namespace plugin {

ControlValues ControlsOf(const patch::Patch& p);
// The sound the controls ask for (NaN, a port the host never set: its default), named `name`.
patch::Patch PatchOf(const ControlValues& controls, std::string name);

// The factory bank's patches as control values, in the bank's order; made on the first call,
// so a plugin calls it before its audio thread reads it.
std::span<const ControlValues> FactoryControls();

} // namespace plugin
