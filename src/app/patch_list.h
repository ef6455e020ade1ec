// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The patches the standalone offers: the factory bank, then the player's own from their folder.

#include "patch/patch.h"

#include <string>
#include <vector>

namespace app {

// $XDG_DATA_HOME/brimvale/patches, or ~/.local/share/brimvale/patches when that is unset.
std::string PatchFolder();

struct PatchEntry {
    patch::Patch patch;
    std::string file; // empty for a factory patch
};

// The factory patches in the bank's order, then every patch file in `folder` by file name. A
// user file's bad lines are told on stderr, one line each; the rest of it still loads.
std::vector<PatchEntry> ListPatches(const std::string& folder);

} // namespace app
