// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/patch_controls.h"

#include "patch/factory.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace plugin {
namespace {

// The double a person would write for `f`: 0.7f gives 0.7, not 0.699999988.
double widened(float f) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, f).ptr;
    // Stays as the result if the text cannot be parsed, since from_chars then leaves d untouched.
    double d = f;
    std::from_chars(text, end, d);
    return d;
}

} // namespace

ControlValues ControlsOf(const patch::Patch& p) {
    // Starts from the defaults so that ports without a sound row, such as freeze, still hold a
    // usable value.
    ControlValues v = DefaultControls();
    for (const params::Parameter* row : patch::SoundRows()) {
        const double value = p.Get(*row);
        if (row->id == params::Presets.id) {
            // Each bit of the presets value drives one toggle: 5 turns on the first and third.
            const long mask = std::lround(value);
            for (std::size_t i = 0; i < ToggleCount; ++i)
                v[FirstToggle + i] = (mask >> i) & 1 ? 1.0f : 0.0f;
        } else {
            v[PortOf(*row)] = float(value);
        }
    }
    // With clarity on, the performer swaps a control left at its default for clarity's value,
    // which would alter a patch that means that default.
    v[Clarity] = 0;
    return v;
}

patch::Patch PatchOf(const ControlValues& controls, std::string name) {
    const ControlValues defaults = DefaultControls();
    const auto at = [&](Port port) {
        return std::isnan(controls[port]) ? defaults[port] : controls[port];
    };
    patch::Patch p;
    p.name = std::move(name);
    for (const params::Parameter* row : patch::SoundRows()) {
        if (row->id == params::Presets.id) {
            long mask = 0;
            for (std::size_t i = 0; i < ToggleCount; ++i)
                mask |= at(FirstToggle + Port(i)) > 0 ? 1L << i : 0;
            p.Set(*row, double(mask));
        } else {
            // Widening through decimal text keeps 0.7 equal to the table's 0.7 after its trip
            // through a float port.
            p.Set(*row, widened(at(PortOf(*row))));
        }
    }
    return p;
}

std::span<const ControlValues> FactoryControls() {
    // Built once and never changed afterwards, so the returned span stays valid between calls.
    static const std::vector<ControlValues> bank = [] {
        std::vector<ControlValues> all;
        for (const patch::FactoryPatch& f : patch::Factory())
            all.push_back(ControlsOf(f.patch));
        return all;
    }();
    return bank;
}

} // namespace plugin
