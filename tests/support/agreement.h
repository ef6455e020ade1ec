// SPDX-License-Identifier: GPL-3.0-or-later
// For tests only: how two renderings of the same sound compare, within 1e-9 relative plus 1e-12
// absolute (the fast path's vector arithmetic rounds differently from the plain one).
#pragma once

#include <cmath>
#include <cstddef>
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

} // namespace engine::test
