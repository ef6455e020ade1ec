// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sum of a list of carriers, evaluated a block of phases at a time.

#include "carrier/carrier.h"
#include "carrier/timbre_simd.h"

#include <memory>
#include <span>
#include <vector>

namespace carrier {

// Sums a fixed list of carriers over blocks of phases. Consecutive built-in timbres share one
// vectorised pass (one sine evaluation for all of them); any other carrier runs its AddBlock.
// Immutable once made, so any thread may use it.
class CarrierSum {
public:
    CarrierSum() = default;
    // Prepares the list (null entries are skipped). Allocates: make it when the carriers change.
    explicit CarrierSum(std::span<const std::shared_ptr<const Carrier>> carriers);

    // Adds, for each phases[i] (cycles), the carriers' samples at `freq` Hz in list order to
    // out[i] (the shorter length counts). Any thread; does not allocate.
    void AddBlock(double freq, std::span<const double> phases, std::span<double> out) const;

private:
    // A run of built-in timbres [begin, end) of the lists below, or one other carrier.
    struct Run {
        size_t begin, end;
        bool builtIn;
    };
    std::vector<std::shared_ptr<const Carrier>> owned;
    std::vector<const Carrier*> carriers;
    std::vector<simd::Timbre> kinds; // parallel to carriers; meaningful for built-ins only
    std::vector<Run> runs;
};

} // namespace carrier
