// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Carrier timbres: stateless waveforms that the voices sound at each note's pitch.

#include "carrier/timbre_names.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace carrier {

// A stateless timbre. One instance serves every voice and every thread.
class Carrier {
public:
    virtual ~Carrier() = default;
    // One sample at note frequency `freq` (Hz) and position `phase` (cycles, 0..1). Any thread.
    virtual double GenerateSample(double freq, double phase) const = 0;
    // Adds GenerateSample(freq, phases[i]) to out[i] for every i (the shorter length counts).
    // The built-in timbres evaluate the block with vector instructions and may differ from
    // GenerateSample by a few units in the last place; the default calls GenerateSample.
    // Any thread.
    virtual void AddBlock(double freq, std::span<const double> phases, std::span<double> out) const;
    // The index into Timbres() of a built-in timbre, or none for any other carrier. Any thread.
    virtual std::optional<std::size_t> BuiltInIndex() const { return std::nullopt; }
};

// A built-in timbre: its identifier (the preset name), the catalogue key of its display name,
// its formula, what its vector kernel (in timbre_simd.cpp, in the same order) needs of the
// phase, and the lowest |freq| at which that kernel keeps to the formula's rounding.
struct TimbreEntry {
    std::string_view id;
    std::string_view msgid;
    double (*sample)(double freq, double phase); // phase in cycles, 0..1
    bool needsSin;                               // sin(2 pi phase)
    bool needsCos;                               // cos(2 pi phase)
    double vectorMinFreq = 0;                    // below it, the formula serves the block
};

// The built-in timbres, in the order the panel shows them. Any thread.
std::span<const TimbreEntry, TimbreCount> Timbres();

// The timbre for a preset name ("organ", "strings", ...), or nullptr for any other name
// (case-sensitive). Any thread.
std::shared_ptr<const Carrier> NewCarrier(std::string_view name);

} // namespace carrier
