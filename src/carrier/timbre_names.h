// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The built-in timbres' names, apart from their formulas, so that a panel can list them without
// holding any of the sound's code.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace carrier {

// A built-in timbre's identifier (the preset name) and the catalogue key of its display name.
struct TimbreName {
    std::string_view id;
    std::string_view msgid;
};

inline constexpr std::size_t TimbreCount = 6;

// In the order the panel shows them, which is also Timbres()'s.
inline constexpr std::array<TimbreName, TimbreCount> TimbreNames{{
    {"organ", "Organ"},
    {"strings", "Strings"},
    {"pad", "Pad"},
    {"brass", "Brass"},
    {"choir", "Choir"},
    {"sawlead", "Saw Lead"},
}};

// The preset names (the timbres' identifiers), in the order the panel shows them. Any thread.
inline std::vector<std::string> PresetNames() {
    std::vector<std::string> names;
    for (const TimbreName& t : TimbreNames)
        names.emplace_back(t.id);
    return names;
}

} // namespace carrier
