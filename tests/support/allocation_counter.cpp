// SPDX-License-Identifier: GPL-3.0-or-later
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloc_test {
namespace {

// Replaces the global operator new and delete so that requests made while a thread has its flag on
// are tallied. The flag belongs to one thread, but the count and the largest size are shared
// atomics, so a reading covers every counting thread. The forms of new below go through one helper
// that records the request, then takes memory from the C heap, which is why a plain free serves
// every delete.
thread_local bool counting = false;
std::atomic<std::int64_t> allocations{0};
std::atomic<std::size_t> largest{0};

void* allocate(std::size_t size, std::size_t align = alignof(std::max_align_t)) {
    if (counting) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        std::size_t seen = largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once this size is stored or a size at
        // least as large is found there.
        while (size > seen && !largest.compare_exchange_weak(seen, size))
            ;
    }
    // malloc(0) may return null, which the check below would take for exhaustion.
    if (size == 0)
        size = 1;
    // aligned_alloc is given a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 *
    // 64 = 128.
    void* p = align > alignof(std::max_align_t)
                  ? std::aligned_alloc(align, (size + align - 1) / align * align)
                  : std::malloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* allocateNoThrow(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

void CountOnThisThread(bool on) {
    counting = on;
}

std::int64_t Allocations() {
    return allocations.load();
}

std::size_t Largest() {
    return largest.load();
}

// Leaves the threads' counting flags as they are.
void Reset() {
    allocations = 0;
    largest = 0;
}

} // namespace alloc_test

void* operator new(std::size_t n) {
    return alloc_test::allocate(n);
}
void* operator new[](std::size_t n) {
    return alloc_test::allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return alloc_test::allocate(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return alloc_test::allocate(n, std::size_t(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return alloc_test::allocateNoThrow(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return alloc_test::allocateNoThrow(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
