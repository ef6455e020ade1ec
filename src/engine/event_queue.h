// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wait-free hand-over between threads that the audio thread may never wait for: a queue from one
// producer to one consumer, and a triple buffer that publishes the latest value of a record.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

// A bounded first-in-first-out queue from exactly one producer thread to exactly one consumer
// thread. Neither side waits, locks or allocates.
template <class T, std::size_t Capacity> class SpscQueue {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    // Appends v; false (and nothing queued) when the queue is full. Producer thread.
    bool Push(const T& v) {
        const std::size_t w = writeIndex.load(std::memory_order_relaxed);
        if (w - readIndex.load(std::memory_order_acquire) == Capacity)
            return false;
        slots[w & (Capacity - 1)] = v;
        writeIndex.store(w + 1, std::memory_order_release);
        return true;
    }
    // The oldest entry, or null when the queue is empty; it stays queued until Pop. Consumer
    // thread.
    const T* Peek() const {
        const std::size_t r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire))
            return nullptr;
        return &slots[r & (Capacity - 1)];
    }
    // Drops the oldest entry; only after a Peek that returned one. Consumer thread.
    void Pop() {
        readIndex.store(readIndex.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

private:
    alignas(64) std::atomic<std::size_t> writeIndex{0};
    alignas(64) std::atomic<std::size_t> readIndex{0};
    std::array<T, Capacity> slots{};
};

// The latest of a sequence of records, written by one thread and read by one other: the writer
// fills Back() and publishes it; the reader takes the newest published record. Neither waits.
template <class T> class TripleBuffer {
public:
    // The record being written. Writer thread.
    T& Back() { return buffers[back]; }
    // Makes Back() the newest record and hands the writer another one to fill. Writer thread.
    void Publish() { back = middle.exchange(back | Fresh, std::memory_order_acq_rel) & IndexMask; }
    // The newest published record (the previous one again when nothing new came). Reader thread.
    const T& Latest() {
        if (middle.load(std::memory_order_relaxed) & Fresh)
            front = middle.exchange(front, std::memory_order_acq_rel) & IndexMask;
        return buffers[front];
    }

private:
    static constexpr std::uint8_t IndexMask = 3;
    static constexpr std::uint8_t Fresh = 4;
    std::array<T, 3> buffers{};
    std::uint8_t back = 0;               // writer's own
    std::atomic<std::uint8_t> middle{1}; // the one in between, with the fresh flag
    std::uint8_t front = 2;              // reader's own
};

} // namespace engine
