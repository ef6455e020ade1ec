#pragma once
// Carrier timbres: stateless waveforms that the voices sound at each note's pitch.

#include <memory>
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
};

// The timbre for a preset name ("organ", "strings", ...), or nullptr for any other name
// (case-sensitive). Any thread.
std::shared_ptr<const Carrier> NewCarrier(std::string_view name);

// The six preset names, in the order the panel shows them. Any thread.
std::vector<std::string> PresetNames();

} // namespace carrier
