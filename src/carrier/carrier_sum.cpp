// SPDX-License-Identifier: GPL-3.0-or-later
#include "carrier/carrier_sum.h"

#include <algorithm>

namespace carrier {

// Organ, choir, a custom carrier, null, sawlead, organ become the runs [0, 2), [2, 3) and [3, 5):
// a null takes no index and does not split a run.
CarrierSum::CarrierSum(std::span<const std::shared_ptr<const Carrier>> list) {
    for (const auto& c : list) {
        if (!c)
            continue;
        const std::optional<simd::Timbre> kind = c->BuiltInIndex();
        const size_t at = carriers.size();
        // Keeps the carrier alive for the raw pointer stored next.
        owned.push_back(c);
        carriers.push_back(c.get());
        // The 0 for a custom carrier only keeps the lists parallel; AddBlock does not read it.
        kinds.push_back(kind.value_or(0));
        if (kind && !runs.empty() && runs.back().builtIn)
            runs.back().end = at + 1;
        else
            runs.push_back({at, at + 1, kind.has_value()});
    }
}

void CarrierSum::AddBlock(double freq, std::span<const double> phases,
                          std::span<double> out) const {
    const size_t n = std::min(phases.size(), out.size());
    // Runs go in list order, because floating-point sums depend on the order of adding.
    for (const Run& r : runs) {
        if (r.builtIn)
            simd::AddTimbres(std::span(kinds).subspan(r.begin, r.end - r.begin),
                             std::span(carriers).subspan(r.begin, r.end - r.begin), freq,
                             phases.data(), out.data(), n);
        else
            carriers[r.begin]->AddBlock(freq, phases.first(n), out.first(n));
    }
}

} // namespace carrier
