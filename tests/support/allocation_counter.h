// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For tests only: a test binary that links this library has every operator new counted while
// the calling thread has counting on. It proves that code meant for the audio thread allocates
// nothing.

#include <cstddef>
#include <cstdint>

namespace alloc_test {

// Starts or stops counting this thread's allocations. Any thread.
void CountOnThisThread(bool on);
// Allocations counted since the last Reset, on every thread that counts. Any thread.
std::int64_t Allocations();
// The largest single allocation counted since the last Reset, in bytes. Any thread.
std::size_t Largest();
void Reset();

} // namespace alloc_test
