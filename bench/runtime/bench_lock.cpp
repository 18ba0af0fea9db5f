// SPDX-License-Identifier: Apache-2.0
// Lock + unlock through libwxr.so, as callers link it, against the platform
// mutex the lock wraps. Linked with the shared library, not the white-box
// one, so that the calls cross the library's boundary as a caller's do.
#include <benchmark/benchmark.h>

#include "bss1.h"

#include <pthread.h>

#include <algorithm>
#include <vector>

namespace {

// A few nanoseconds a call: on a shared machine the fastest of several
// repetitions is the figure that noise disturbs least.
double fastest(const std::vector<double> &v) {
    return *std::min_element(v.begin(), v.end());
}

void BM_Lock_wxr(benchmark::State &state) {
    static BSS1_lock_t lock;
    for (auto _ : state) {
        BSS1_GetLock(&lock);
        BSS1_ReleaseLock(&lock);
    }
}
BENCHMARK(BM_Lock_wxr)->Name("BM_Lock/wxr")->ComputeStatistics("min", fastest);

void BM_Lock_pthread(benchmark::State &state) {
    static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    for (auto _ : state) {
        pthread_mutex_lock(&mutex);
        pthread_mutex_unlock(&mutex);
    }
}
BENCHMARK(BM_Lock_pthread)->Name("BM_Lock/pthread")->ComputeStatistics("min", fastest);

} // namespace

BENCHMARK_MAIN();
