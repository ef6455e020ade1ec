// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The core's events for a change of sound options, for whoever keeps the options the core plays
// (the plugin's ports, the program's dialog).

#include "engine/vocoder_core.h"

#include <array>
#include <cstddef>
#include <span>

namespace engine {

// At most one event per option.
struct SoundChangeEvents {
    std::array<CoreEvent, std::tuple_size_v<decltype(CoreEvent::Sound({}))>> events{};
    std::size_t count = 0;
    std::span<const CoreEvent> Events() const& { return std::span(events).first(count); }
    // A temporary's events would be gone before a range-for over them starts.
    std::span<const CoreEvent> Events() const&& = delete;
};

// The events that take the core from `before` to `now` at `time`: only the options that differ,
// since each glides to its value and an unchanged one would keep the neutral path from resting.
// Any thread; does not allocate.
inline SoundChangeEvents SoundChanges(const SoundOptions& before, const SoundOptions& now,
                                      std::int64_t time = 0) {
    SoundChangeEvents out;
    const auto from = CoreEvent::Sound(before, time), to = CoreEvent::Sound(now, time);
    for (std::size_t i = 0; i < to.size(); ++i)
        if (to[i].number != from[i].number || to[i].amount != from[i].amount)
            out.events[out.count++] = to[i];
    return out;
}

} // namespace engine
