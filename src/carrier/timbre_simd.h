// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Vectorised block evaluation of the built-in timbres, dispatched to the best instruction set that
// the CPU offers (AVX-512, AVX2, SSE4, or portable code).

#include "carrier/carrier.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace carrier::simd {

// A built-in timbre: its index into carrier::Timbres().
using Timbre = std::size_t;

// Adds, for each phases[i] (cycles), the samples of kinds[0], kinds[1], ... in that order at
// `freq` Hz to out[i], i < n, within a few units in the last place of the scalar formulas. The
// sine of the phase is evaluated once for all of them. scalar[t] is the carrier of kinds[t],
// whose GenerateSample serves the phases outside 0..1 and the last n % lanes phases.
// Any thread; does not allocate.
void AddTimbres(std::span<const Timbre> kinds, std::span<const Carrier* const> scalar, double freq,
                const double* phases, double* out, size_t n);

// Name of the instruction set that the vectorised code runs on, e.g. "AVX2". Any thread.
std::string_view TargetName();

} // namespace carrier::simd
