// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output's samples on their way to a recording: a lock-free single-producer,
// single-consumer ring that the audio thread fills and a writer thread drains.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sound {

class RecordTap {
public:
    // A ring of at least `capacity` samples, all allocated here. Any thread.
    explicit RecordTap(std::size_t capacity);

    // Appends the samples as the speaker gets them (audio::outputSample); what does not fit is
    // dropped and counted. Audio thread; does not allocate, lock or wait.
    void Push(std::span<const double> samples) noexcept;
    // Moves up to out.size() samples, oldest first, into `out`; returns how many. Writer thread.
    std::size_t Pop(std::span<float> out) noexcept;
    // Samples dropped because the ring was full. Any thread.
    std::int64_t Dropped() const { return dropped.load(std::memory_order_relaxed); }

private:
    std::vector<float> ring;
    const std::size_t mask;
    alignas(64) std::atomic<std::size_t> head{0}; // written by Push
    alignas(64) std::atomic<std::size_t> tail{0}; // written by Pop
    std::atomic<std::int64_t> dropped{0};
};

} // namespace sound
