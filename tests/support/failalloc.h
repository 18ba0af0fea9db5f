// SPDX-License-Identifier: Apache-2.0
// The allocation-failure injector of the test build.
//
// Test executables define malloc, calloc and realloc themselves and pass
// through to the next definition (the C library's, or a sanitizer's). Armed
// with n, the calling thread's n-th allocation from now fails (0: the next
// one), once; allocations of other threads are never failed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wxr_test {

// Fail this thread's n-th allocation from now.
void FailAllocation(int64_t n);
// Disarm; returns true if the armed failure happened.
bool Disarm();
// Allocations this thread has made since the counter was last reset.
uint64_t AllocationCount();
void ResetAllocationCount();

// The fault-simulation loop: runs `step(n)` with allocation n failing, for
// n = 0, 1, 2, ... until a run completes without reaching its armed failure.
// `step` returns true when the outcome it saw is acceptable (the named
// shortage result when the failure happened, success otherwise). Returns the
// number of allocations of the successful run.
template <typename Step> int64_t ForEachAllocationFailure(Step step) {
    for (int64_t n = 0;; ++n) {
        FailAllocation(n);
        const bool acceptable = step(n);
        const bool failed = Disarm();
        if (!acceptable) return -1 - n;
        if (!failed) return n;
    }
}

} // namespace wxr_test
