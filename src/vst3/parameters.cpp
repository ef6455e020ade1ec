// SPDX-License-Identifier: GPL-3.0-or-later
#include "vst3/parameters.h"

#include "carrier/carrier.h"
#include "patch/factory.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace vst3 {
namespace {

using plugin::Port;

// Builds one fixed table of parameter rows on first use and answers the lookups and conversions
// from it. The rows follow the control ports in index order, then the mapped MIDI controllers,
// then the program change. A host's normalized value goes through ToPlain and a plain one through
// ToNormalized, and both take the number of steps from StepCount, so they agree on which values a
// discrete parameter has. Format and Parse turn plain values into text and back, and Parse ends in
// Snap so that a typed number lands on a value the parameter takes.
constexpr std::size_t MidiParamCount = 5;
// The array has exactly this many rows and makeParams fills it without a bounds check, so a new
// midiParam row needs MidiParamCount raised with it.
constexpr std::size_t ParamCount = plugin::PortCount - plugin::Volume + MidiParamCount + 1;

ParamRow fromTable(const plugin::ControlPort& c) {
    const params::Parameter& p = *c.param;
    return {c.index, p.id, p.msgid, p.unit, p.min, p.max, c.def, p.step, false};
}

ParamRow midiParam(std::uint16_t controller, std::string_view key, std::string_view title,
                   double def) {
    return {MidiParamBase + controller, key, title, "", 0, 1, def, 0, true};
}

std::array<ParamRow, ParamCount> makeParams() {
    std::array<ParamRow, ParamCount> all{};
    std::size_t n = 0;
    for (std::uint32_t port = plugin::Volume; port < plugin::PortCount; ++port) {
        // The toggles have no entry of their own among the control ports; their names come from
        // the timbre table, by their place after FirstToggle.
        if (port >= plugin::FirstToggle && port < plugin::FirstToggle + plugin::ToggleCount) {
            const std::size_t i = port - plugin::FirstToggle;
            const carrier::TimbreEntry& t = carrier::Timbres()[i];
            // Bit i of the default preset is toggle i: a default of 5 (binary 101) would turn on
            // toggles 0 and 2 and leave toggle 1 off.
            const double on = (int(params::Presets.def) >> i) & 1;
            all[n++] = {port, t.id, t.msgid, "", 0, 1, on, 1, false};
        } else {
            all[n++] = fromTable(plugin::ControlPortAt(Port(port)));
        }
    }
    // The wheel at rest is the middle of the range, hence 0.5, while the others rest at 0.
    all[n++] = midiParam(PitchBendController, "pitch_bend", "Pitch bend", 0.5);
    all[n++] = midiParam(SustainController, "sustain", "Sustain pedal", 0);
    all[n++] = midiParam(FreezeController, "freeze_switch", "Freeze switch", 0);
    all[n++] = midiParam(AllNotesOffController, "all_notes_off", "All notes off", 0);
    all[n++] = midiParam(AllSoundOffController, "all_sound_off", "All sound off", 0);
    // The bank size is taken as at least 2, so the maximum is at least 1 and ToNormalized never
    // divides by a zero range.
    all[n++] = {ProgramParam,
                "program",
                "Patch",
                "",
                0,
                double(std::max<std::size_t>(patch::Factory().size(), 2) - 1),
                0,
                1,
                false};
    return all;
}

bool isBands(const ParamRow& p) {
    return p.id == plugin::Bands;
}

// A program change over two patches has this shape too, so Format looks for ProgramParam before it
// asks this.
bool isSwitch(const ParamRow& p) {
    return p.step >= 1 && p.min == 0 && p.max == 1;
}

} // namespace

std::span<const ParamRow> Params() {
    // Made once, on the first call, and kept until the program ends, so pointers from FindParam
    // stay valid.
    static const auto all = makeParams();
    return all;
}

const ParamRow* FindParam(ParamId id) {
    for (const ParamRow& p : Params())
        if (p.id == id)
            return &p;
    return nullptr;
}

int StepCount(const ParamRow& p) {
    // Band counts are not evenly spaced, so their steps are places in BandCounts: four counts give
    // 3 steps.
    if (isBands(p))
        return int(params::BandCounts.size()) - 1;
    // A step below 1 leaves the parameter continuous for the host; it then matters only for the
    // decimals in Format.
    if (p.step >= 1)
        return int(std::lround((p.max - p.min) / p.step));
    return 0;
}

double ToPlain(const ParamRow& p, double normalized) {
    // NaN is caught first because clamp would let it through, and lround has no defined result for
    // it.
    const double v = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
    const int steps = StepCount(p);
    // With the counts 4, 8, 16 and 32, a value of 0.4 gives 0.4 * 3 = 1.2, rounded to place 1,
    // which is 8.
    if (isBands(p))
        return params::BandCounts[std::size_t(std::lround(v * steps))];
    if (steps > 0)
        return p.min + double(std::lround(v * steps)) * p.step;
    return p.min + v * (p.max - p.min);
}

double ToNormalized(const ParamRow& p, double plain) {
    if (std::isnan(plain))
        return ToNormalized(p, p.def);
    if (isBands(p)) {
        std::size_t nearest = 0;
        // Only a strictly smaller distance replaces the choice, so a tie keeps the lower count: 12
        // gives 8, not 16.
        for (std::size_t i = 0; i < params::BandCounts.size(); ++i)
            if (std::abs(params::BandCounts[i] - plain) <
                std::abs(params::BandCounts[nearest] - plain))
                nearest = i;
        return double(nearest) / double(StepCount(p));
    }
    // For a range of -12 to 12, a plain 6 becomes 18 / 24 = 0.75.
    const double v = (std::clamp(plain, p.min, p.max) - p.min) / (p.max - p.min);
    const int steps = StepCount(p);
    return steps > 0 ? double(std::lround(v * steps)) / steps : v;
}

double Snap(const ParamRow& p, double plain) {
    if (std::isnan(plain))
        return p.def;
    // The trip to normalized and back does the rounding, so Snap and the host's own values share
    // the same steps.
    if (StepCount(p) > 0)
        return ToPlain(p, ToNormalized(p, plain));
    return std::clamp(plain, p.min, p.max);
}

std::string Format(const ParamRow& p, double plain) {
    if (p.id == ProgramParam) {
        const auto bank = patch::Factory();
        const auto i = std::size_t(std::clamp<long>(std::lround(plain), 0, long(bank.size()) - 1));
        return i < bank.size() ? bank[i].patch.name : std::string();
    }
    if (isSwitch(p))
        return plain > 0 ? "On" : "Off";
    int decimals = 0;
    // Each multiplication by ten is one more decimal: 0.01 becomes 0.1, then 1, so two. The limit
    // is 0.999 so that rounding errors just under 1 do not add a digit.
    for (double s = p.step; decimals < 6 && s > 0 && s < 0.999; s *= 10)
        ++decimals;
    if (p.step == 0)
        decimals = 2;
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, plain, std::chars_format::fixed,
                                   decimals)
                         .ptr; // whatever the host's locale
    return std::string(text, end);
}

std::optional<double> Parse(const ParamRow& p, std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    // Text that names no patch goes on to be read as a number, so "3" picks place 3.
    if (p.id == ProgramParam)
        if (const patch::FactoryPatch* f = patch::FindFactory(text))
            return double(f - patch::Factory().data());
    if (isSwitch(p)) {
        if (text == "On" || text == "on")
            return 1.0;
        if (text == "Off" || text == "off")
            return 0.0;
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars accepts "nan" as a number; without this check Snap would quietly turn it into the
    // default.
    if (ec != std::errc() || std::isnan(v))
        return std::nullopt;
    std::string_view rest(end, std::size_t(text.data() + text.size() - end));
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // What follows the number must be nothing or the exact unit: "12 ms" passes for a parameter in
    // ms, "12 Hz" does not.
    if (!rest.empty() && rest != p.unit)
        return std::nullopt;
    return Snap(p, v);
}

std::optional<ParamId> MidiParam(int controller) {
    switch (controller) {
    case SustainController:
    case FreezeController:
    case AllSoundOffController:
    case AllNotesOffController:
    case PitchBendController:
        // The sustain pedal, controller 64, becomes 1024 + 64 = 1088. A controller listed here
        // needs its row in makeParams, or FindParam returns null for the ID.
        return MidiParamBase + ParamId(controller);
    default:
        return std::nullopt;
    }
}

} // namespace vst3
