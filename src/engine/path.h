// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which implementation an engine object runs.

namespace engine {

// Fast: vectorised across bands and along the block, dispatched to the CPU's best instruction
// set, within 1e-9 of Plain. Plain: the scalar reference, one sample and one band at a time.
enum class Path { Fast, Plain };

} // namespace engine
