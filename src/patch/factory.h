// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The factory bank: the patches that come with Brimvale, Init first, in the order of their files
// (a MIDI program change picks the patch at its position).

#include "patch/patch.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace patch {

// A factory patch file as the build embedded it.
struct FactoryFile {
    std::string_view fileName; // "03-robot.bvpatch"
    std::string_view text;
};
const std::vector<FactoryFile>& FactoryFiles();

struct FactoryPatch {
    std::string slug; // the file name without its order number and extension: "robot"
    Patch patch;
};

// The bank, read once. A problem in a factory file is a build's fault, which a test catches.
std::span<const FactoryPatch> Factory();

// The factory patch whose name or slug is `name`, ignoring case; none when there is none.
const FactoryPatch* FindFactory(std::string_view name);

} // namespace patch
