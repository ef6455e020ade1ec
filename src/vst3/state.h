// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The component's state as text a person can read: one `id = value` line per parameter, `#`
// comments, keys from the parameter table. Reading starts from the defaults, so a missing key
// keeps its default, and skips a line it cannot read (an unknown key, a bad value) without
// losing the rest.

#include "plugin/performer.h"

#include <string>
#include <string_view>

namespace vst3 {

std::string WriteState(const plugin::ControlValues& values);
plugin::ControlValues ReadState(std::string_view text);

} // namespace vst3
