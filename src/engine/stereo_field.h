// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stereo output: the voices spread across the field and an ensemble (three delays swept by
// one slow and one fast sine a third of a cycle apart, as in the string machines) widens it.

#include "engine/glide.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace engine {

// Where a note sits at full width, -1 (left) .. 1 (right). The golden ratio scatters
// neighbouring notes, so the notes of a chord land apart.
double NotePan(std::uint8_t note);

// Makes left and right from a mid signal (the mono sound) and a side signal (the same voices,
// each weighted by its NotePan). Everything it adds to one channel it takes from the other, so
// left + right is twice the mid at any width and ensemble: the mono sum keeps its level, and at
// width 0 both channels equal the mid exactly. Prepare allocates; the rest is real-time safe.
// Not thread-safe: its owner serialises calls.
class StereoField {
public:
    static constexpr int Taps = 3;
    static constexpr double DelayMs = 10;      // the taps' centre
    static constexpr double SlowSweepMs = 3;   // either way, at SlowHz
    static constexpr double FastSweepMs = 0.4; // either way, at FastHz
    static constexpr double SlowHz = 0.6;
    static constexpr double FastHz = 5.5;
    static constexpr double GlideMs = 10; // width and ensemble move over this

    void Prepare(double sampleRate);
    // Width and ensemble 0..1; they glide to new values.
    void Set(double width, double ensemble);
    // Empty delay line, sweeps at their start, width and ensemble at their targets.
    void Reset();
    // At rest at width 0: left and right are copies of the mid and the side is not read.
    bool Mono() const { return width.Steady() && width.now == 0; }

    // mid and side hold at least left.size() samples; left and right are the same size.
    void Process(std::span<const double> mid, std::span<const double> side, std::span<double> left,
                 std::span<double> right);

private:
    double delayedMid(double delaySamples) const;

    double rate = 44100;
    Glide width{0, 0};
    Glide ensemble{0, 0};
    std::vector<double> line; // the mid's recent past; a power of two long
    std::size_t mask = 0;
    std::size_t writePos = 0;
    double slowPhase = 0, fastPhase = 0; // cycles
};

} // namespace engine
