// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A host's state stream as text, for the component and the controller alike.

#include <pluginterfaces/base/ibstream.h>

#include <optional>
#include <string>

namespace vst3 {

// A state is a few kilobytes of text; a stream longer than this is not ours.
inline constexpr Steinberg::int64 MaxStateBytes = 1 << 20;

// The whole stream, or nothing when it runs past MaxStateBytes.
inline std::optional<std::string> ReadStreamText(Steinberg::IBStream& stream) {
    std::string text;
    char buffer[4096];
    Steinberg::int32 got = 0;
    while (stream.read(buffer, sizeof buffer, &got) == Steinberg::kResultOk && got > 0) {
        text.append(buffer, std::size_t(got));
        if (Steinberg::int64(text.size()) > MaxStateBytes)
            return std::nullopt;
    }
    return text;
}

} // namespace vst3
