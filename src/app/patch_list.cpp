// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/patch_list.h"

#include "patch/factory.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace app {

// Builds the patch list from two sources, the factory bank and then the files of the player's
// folder sorted by path, so an index stands for the same patch while the folder is unchanged.
std::string PatchFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_DATA_HOME counts as unset; with no HOME either, the path is relative to the
    // working directory.
    const std::filesystem::path base =
        data && *data ? std::filesystem::path(data)
                      : std::filesystem::path(home ? home : ".") / ".local" / "share";
    return (base / "brimvale" / "patches").string();
}

std::vector<PatchEntry> ListPatches(const std::string& folder) {
    std::vector<PatchEntry> all;
    for (const patch::FactoryPatch& f : patch::Factory())
        all.push_back({f.patch, {}});
    std::vector<std::filesystem::path> files;
    // With the error code, a folder that cannot be opened gives no files instead of throwing,
    // leaving the factory bank alone.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == patch::Extension)
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        patch::Reading r = patch::Load(file);
        for (const std::string& line : r.problems)
            std::cerr << "brimvale: " << line << '\n';
        all.push_back({std::move(r.patch), file.string()});
    }
    return all;
}

} // namespace app
