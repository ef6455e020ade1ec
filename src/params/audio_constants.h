// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instrument's sample rate and block size: the devices, the player, the core, the renderer,
// the scope and the benchmarks all run at them.

#include <cstdint>

namespace params {

inline constexpr std::uint32_t SampleRate = 44100; // Hz, mono
// Samples per block: what the player asks of the sound at a time, the largest block the core
// renders at once, the default capture period and the longest device period.
inline constexpr int BlockSamples = 2048;

} // namespace params
