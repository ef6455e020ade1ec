// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instrument's parameters as a VST3 host sees them: every control of the LV2 plugin under
// its port index as its ID (so both formats name a control alike), with its range, steps, unit
// and display strings from the parameter table,, hidden parameters that the host maps
// the MIDI controllers the instrument reads to, and the program change that picks a factory patch.
// Any thread; nothing here allocates.

#include "midi/midi_event.h"
#include "plugin/ports.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vst3 {

using ParamId = std::uint32_t;

// The MIDI controllers a host turns into parameter changes for us, each under the ID
// MidiParamBase + its controller number (the VST3 numbering: pitch bend is 129).
inline constexpr ParamId MidiParamBase = 1024;
inline constexpr std::uint16_t SustainController = 64;
inline constexpr std::uint16_t FreezeController = midi::FreezeController;
inline constexpr std::uint16_t AllSoundOffController = 120;
inline constexpr std::uint16_t AllNotesOffController = 123;
inline constexpr std::uint16_t PitchBendController = 129;

// The program change: its value is a factory patch's place in the bank.
inline constexpr ParamId ProgramParam = 2048;

struct ParamRow {
    ParamId id;
    std::string_view key;   // the table's identifier: the state's key
    std::string_view title; // the display name
    std::string_view unit;
    double min, max, def; // plain values
    double step;          // the smallest change: a whole step makes the parameter discrete
    bool hidden;          // one of the MIDI controllers: not shown, not automated
};

// Whether the parameter is a control port's (its ID is the port's index).
inline bool IsPort(const ParamRow& p) {
    return p.id < plugin::PortCount;
}

// Every parameter, in the order a host lists them.
std::span<const ParamRow> Params();
// The parameter with this ID, or null.
const ParamRow* FindParam(ParamId id);

// Steps between the ends for a discrete parameter (2 for band stages, 3 for the band counts),
// 0 for a continuous one.
int StepCount(const ParamRow& p);
// The plain value of a normalized one (0 to 1; outside, NaN included, it is clamped, NaN to 0).
double ToPlain(const ParamRow& p, double normalized);
double ToNormalized(const ParamRow& p, double plain);
// The nearest value the parameter takes: within range, on its steps (NaN: the default).
double Snap(const ParamRow& p, double plain);
// The plain value as a host shows it: "On"/"Off" for a switch, else a number with as many
// decimals as the step needs.
std::string Format(const ParamRow& p, double plain);
// A string a player typed, read back as a plain value within range; nothing for text that is
// not one.
std::optional<double> Parse(const ParamRow& p, std::string_view text);

// The parameter a MIDI controller maps to, or nothing for the ones the instrument ignores.
std::optional<ParamId> MidiParam(int controller);

} // namespace vst3
