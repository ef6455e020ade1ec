// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's values as its owner hands them over; no Qt here, so that settings code that knows
// nothing of widgets can hold them.
#pragma once

#include "carrier/carrier.h"
#include "params/parameters.h"

#include <string>
#include <vector>

namespace ui {

// What the panel shows when it opens. The defaults are the panel's own first values.
struct PanelValues {
    double volume = params::Volume.def;
    double voiceMix = params::VoiceMix.def;
    double micGain = params::MicGain.def;
    std::string bands = std::to_string(int(params::Bands.def));
    std::vector<std::string> presets = {carrier::PresetNames().front()}; // identifiers
    int baseOctave = int(params::BaseOctave.def);
    int keyLayout = int(params::KeyLayout.def); // 0 alternating rows, 1 musical typing
    int device = 0;                             // index into Callbacks::deviceNames

    bool operator==(const PanelValues&) const = default;
};

} // namespace ui
