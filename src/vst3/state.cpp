// SPDX-License-Identifier: GPL-3.0-or-later
#include "vst3/state.h"

#include "patch/factory.h"
#include "plugin/patch_controls.h"

#include <array>
#include <cmath>

namespace vst3 {
namespace {

// What the host keeps beside the sound.
constexpr std::array<const params::Parameter*, 1> Switches = {&params::Clarity};

} // namespace

// The name isn't taken from the controls: it stays "Custom" unless a factory patch has the same
// sound, and if several do, the last one names it.
std::string WriteState(const plugin::ControlValues& values) {
    patch::Patch p = plugin::PatchOf(values, "Custom");
    for (const patch::FactoryPatch& f : patch::Factory())
        if (f.patch.SameSound(p))
            p.name = f.patch.name;
    const plugin::ControlValues defaults = plugin::DefaultControls();
    std::array<patch::Extra, Switches.size()> extras{};
    for (std::size_t i = 0; i < Switches.size(); ++i) {
        const plugin::Port port = plugin::PortOf(*Switches[i]);
        // A switch that holds NaN is written as its default, so the text gets a usable number for
        // it.
        extras[i] = {Switches[i], std::isnan(values[port]) ? defaults[port] : values[port]};
    }
    return patch::Write(p, extras);
}

plugin::ControlValues ReadState(std::string_view text) {
    const patch::Reading r = patch::Read(text, "state", "Custom", Switches);
    plugin::ControlValues values = plugin::ControlsOf(r.patch);
    // Read is given the same Switches array that WriteState walks, so extras[i] belongs to
    // Switches[i].
    for (std::size_t i = 0; i < Switches.size(); ++i)
        values[plugin::PortOf(*Switches[i])] = float(r.extras[i]);
    return values;
}

} // namespace vst3
