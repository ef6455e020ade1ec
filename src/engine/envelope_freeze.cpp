// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/envelope_freeze.h"

#include <algorithm>

namespace engine {

void EnvelopeFreeze::Prepare(std::size_t maxBands, double sampleRate) {
    held.assign(maxBands, 0);
    thawSamples = std::max(1, int(ThawMs * 1e-3 * sampleRate));
    Reset();
}

void EnvelopeFreeze::SetFrozen(bool on) {
    if (on == frozen)
        return;
    frozen = on;
    if (on) {
        capture = true;
    } else {
        // Thawed before a sample was held: nothing to come back from.
        thawLeft = capture ? 0 : thawSamples;
        capture = false;
    }
}

void EnvelopeFreeze::Reset() {
    std::fill(held.begin(), held.end(), 0.0);
    bands = 0;
    frozen = false;
    capture = false;
    thawLeft = 0;
}

void EnvelopeFreeze::Process(std::span<double> envelopes) {
    const std::size_t n = std::min(envelopes.size(), held.size());
    if (thawLeft > 0) {
        const double w = double(thawLeft--) / (thawSamples + 1);
        for (std::size_t b = 0; b < std::min(n, bands); ++b)
            envelopes[b] += w * (held[b] - envelopes[b]);
    }
    if (!frozen)
        return;
    if (capture) {
        // Frozen while thawing: what is heard now, mid-way, is what holds.
        std::copy_n(envelopes.begin(), n, held.begin());
        bands = n;
        capture = false;
        thawLeft = 0;
    } else {
        std::copy_n(held.begin(), std::min(n, bands), envelopes.begin());
    }
}
} // namespace engine
