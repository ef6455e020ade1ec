// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's values as its owner hands them over; no Qt here, so that settings code that knows
// nothing of widgets can hold them.
#pragma once

#include <string>
#include <vector>

namespace ui {

// What the panel shows when it opens. The defaults are the panel's own first values.
struct PanelValues {
    double volume = 0.7;
    double voiceMix = 0;
    double micGain = 1.0;
    std::string bands = "16";
    std::vector<std::string> presets = {"organ"}; // identifiers, as carrier::PresetNames
    int baseOctave = 4;
    int device = 0; // index into Callbacks::deviceNames

    bool operator==(const PanelValues&) const = default;
};

} // namespace ui
