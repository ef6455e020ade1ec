// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The component's state is a patch file (the sound rows, `id = value` a line, `#` comments) with
// the plugin's own switches after it, so a person can read it and a patch's reader can load it.
// Reading never fails as a whole: a missing or bad line keeps its Init value.

#include "plugin/performer.h"

#include <string>
#include <string_view>

namespace vst3 {

std::string WriteState(const plugin::ControlValues& values);
plugin::ControlValues ReadState(std::string_view text);

} // namespace vst3
