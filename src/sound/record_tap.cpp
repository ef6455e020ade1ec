// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/record_tap.h"

#include "audio/output_stream.h"

#include <algorithm>
#include <bit>

namespace sound {

// Push and Pop share two counters that are not wrapped themselves: head minus tail is the number
// of samples held, and the mask turns a counter into a slot. That needs a power-of-two size, so a
// capacity of 5 gives 8 slots.
RecordTap::RecordTap(std::size_t capacity)
    : ring(std::bit_ceil(std::max<std::size_t>(capacity, 2))), mask(ring.size() - 1) {}

void RecordTap::Push(std::span<const double> samples) noexcept {
    const std::size_t h = head.load(std::memory_order_relaxed);
    const std::size_t free = ring.size() - (h - tail.load(std::memory_order_acquire));
    const std::size_t n = std::min(free, samples.size());
    for (std::size_t i = 0; i < n; ++i)
        ring[(h + i) & mask] = audio::OutputSample(samples[i]);
    // Stored after the samples, with release, so that a Pop that acquires this head finds them
    // written.
    head.store(h + n, std::memory_order_release);
    if (n < samples.size())
        dropped.fetch_add(std::int64_t(samples.size() - n), std::memory_order_relaxed);
}

std::size_t RecordTap::Pop(std::span<float> out) noexcept {
    const std::size_t t = tail.load(std::memory_order_relaxed);
    const std::size_t n = std::min(head.load(std::memory_order_acquire) - t, out.size());
    for (std::size_t i = 0; i < n; ++i)
        out[i] = ring[(t + i) & mask];
    // Frees the slots only once they are copied; earlier, Push could overwrite them.
    tail.store(t + n, std::memory_order_release);
    return n;
}

} // namespace sound
