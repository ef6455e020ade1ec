// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/source.h"

#include <algorithm>
#include <cmath>

namespace audio {

float OutputSample(double v) {
    // A NaN would pass the clamp as full scale and an infinity is no sound either: both come out
    // as silence rather than a full-scale click.
    if (!std::isfinite(v))
        return 0.0f;
    return float(std::clamp(v, -1.0, 1.0));
}

} // namespace audio
