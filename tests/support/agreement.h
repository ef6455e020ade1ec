// SPDX-License-Identifier: GPL-3.0-or-later
// For tests only: how two renderings of the same sound compare, within 1e-9 relative plus 1e-12
// absolute (the fast path's vector arithmetic rounds differently from the plain one).
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace engine::test {

// Empty when every sample agrees, else where and by how much the first one does not.
inline std::string Disagreement(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size())
        return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(std::abs(a[i] - b[i]) <= 1e-9 * std::abs(b[i]) + 1e-12)) {
            std::ostringstream s;
            s.precision(17);
            s << "sample " << i << ": " << a[i] << " against " << b[i];
            return s.str();
        }
    }
    return {};
}

// The normalised cross-correlation of two signals at lag 0: 1 for the same shape, 0 for none in
// common (two channels of a stereo sound, say).
inline double Correlation(std::span<const double> a, std::span<const double> b) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

} // namespace engine::test
