// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Carrier timbres: stateless waveforms that the voices sound at each note's pitch.

#include <memory>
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
};

// The timbre for a preset name ("organ", "strings", ...), or nullptr for any other name
// (case-sensitive). Any thread.
std::shared_ptr<const Carrier> NewCarrier(std::string_view name);

// The six preset names, in the order the panel shows them. Any thread.
std::vector<std::string> PresetNames();

} // namespace carrier
