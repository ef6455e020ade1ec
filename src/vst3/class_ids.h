// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The VST3 class IDs: hosts store them in their sessions, so they never change.

#include <pluginterfaces/base/funknown.h>

namespace vst3 {

inline constexpr Steinberg::TUID ProcessorUid =
    INLINE_UID(0x4403a58a, 0x30854862, 0xb91d5294, 0x97e2a602);
inline constexpr Steinberg::TUID ControllerUid =
    INLINE_UID(0x1764db55, 0x830740b9, 0xb672ac6e, 0x571ffbaa);

} // namespace vst3
