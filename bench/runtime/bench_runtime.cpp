// SPDX-License-Identifier: Apache-2.0
// The runtime's fast paths against what they wrap or replace.
#include <benchmark/benchmark.h>

#include "bss1.h"
#include "runtime/internal.h"

#include <malloc.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// ---- resolving process and thread state ---------------------------------------

struct component_t {
    int value;
};
BSS1_descriptor_t component_t_BSS1__P = BSS1_DESCRIPTOR_INIT(sizeof(component_t), nullptr, nullptr);
void *plain_pointer;

void BM_Resolve_wxr(benchmark::State &state) {
    BSS1_RESOLVE(component_t_BSS1__P, "wxrbnch");
    for (auto _ : state)
        benchmark::DoNotOptimize(BSS1_RESOLVE(component_t_BSS1__P, "wxrbnch"));
}
BENCHMARK(BM_Resolve_wxr)->Name("BM_Resolve/wxr");

void BM_Resolve_pointer(benchmark::State &state) {
    plain_pointer = &state;
    for (auto _ : state)
        benchmark::DoNotOptimize(*static_cast<void *volatile *>(&plain_pointer));
}
BENCHMARK(BM_Resolve_pointer)->Name("BM_Resolve/pointer_load");

BSS1_descriptor_t per_thread_BSS1__T = BSS1_DESCRIPTOR_INIT(sizeof(component_t), nullptr, nullptr);

void BM_ResolveThread_wxr(benchmark::State &state) {
    BSS1_ResolveThread(&per_thread_BSS1__T, "wxrbnch", __LINE__);
    for (auto _ : state)
        benchmark::DoNotOptimize(BSS1_ResolveThread(&per_thread_BSS1__T, "wxrbnch", __LINE__));
}
BENCHMARK(BM_ResolveThread_wxr)->Name("BM_ResolveThread/wxr");

void BM_ResolveThread_getspecific(benchmark::State &state) {
    static pthread_key_t key;
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] { pthread_key_create(&key, nullptr); });
    pthread_setspecific(key, &state);
    for (auto _ : state)
        benchmark::DoNotOptimize(pthread_getspecific(key));
}
BENCHMARK(BM_ResolveThread_getspecific)->Name("BM_ResolveThread/pthread_getspecific");

// ---- process storage ----------------------------------------------------------

// Requests of 16 to 256 bytes, aligned and unaligned, in a fixed pseudo-random
// order shared by every variant.
const std::vector<uint32_t> &request_sizes() {
    static std::vector<uint32_t> sizes = [] {
        std::mt19937 random(7);
        std::vector<uint32_t> v(4096);
        for (auto &s : v)
            s = 16 + random() % 241;
        return v;
    }();
    return sizes;
}

// A long-running process's heap has its pages already: fault in enough of it
// once, and keep it, so that the figures show the storage code rather than
// the kernel handing out fresh pages (which costs both sides the same).
void prefault_heap() {
    static const bool done = [] {
        // Blocks below the mmap threshold come from the main heap, and with
        // trimming off their pages stay with the process once freed.
        constexpr size_t block = size_t{16} << 20;
        constexpr int blocks = 24;
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        std::vector<void *> held;
        for (int i = 0; i < blocks; ++i) {
            held.push_back(std::malloc(block));
            if (held.back() != nullptr) std::memset(held.back(), 1, block);
        }
        for (void *p : held)
            std::free(p);
        return true;
    }();
    (void)done;
}

// Brings the chunk list to `chunks` chunks, each left with a different small
// gap, so that the best fit has real choices among all of them.
void carve_chunks(size_t chunks) {
    prefault_heap();
    std::mt19937 random(11);
    size_t have = 0;
    for (WXRSS_chunk_t *c = wxrss_usd()->chunk_list; c != nullptr; c = c->next)
        ++have;
    while (have < chunks) {
        BSS1_ProcessStg(8192, 0); // fills a new chunk's first half
        WXRSS_chunk_t *fresh = wxrss_usd()->chunk_list;
        const uint32_t keep = random() % 600;
        while (fresh->available > keep + 8192)
            BSS1_ProcessStg(8192, 0);
        if (fresh->available > keep) BSS1_ProcessStg(fresh->available - keep, BSS1_STG_UNALIGNED);
        ++have;
    }
}

void BM_ProcessStg_wxr(benchmark::State &state) {
    carve_chunks(static_cast<size_t>(state.range(0)));
    const auto &sizes = request_sizes();
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t size = sizes[i++ & 4095];
        benchmark::DoNotOptimize(BSS1_ProcessStg(size, size & 1));
    }
}
// A fixed number of calls, so that the chunks the calls add (about one per
// 120) stay few beside the ones carved beforehand.
BENCHMARK(BM_ProcessStg_wxr)
    ->Name("BM_ProcessStg/wxr/chunks")
    ->Arg(10)
    ->Arg(10000)
    ->Iterations(20000);

void BM_ProcessStg_malloc(benchmark::State &state) {
    prefault_heap();
    const auto &sizes = request_sizes();
    std::vector<void *> blocks;
    blocks.reserve(20000);
    size_t i = 0;
    for (auto _ : state) {
        void *p = std::malloc(sizes[i++ & 4095]);
        benchmark::DoNotOptimize(p);
        blocks.push_back(p);
    }
    for (void *p : blocks)
        std::free(p); // after the timed loop
}
BENCHMARK(BM_ProcessStg_malloc)->Name("BM_ProcessStg/malloc")->Iterations(20000);

// ---- thread numbers -----------------------------------------------------------

// pthread_self is declared const, so a direct call would be hoisted out of
// the loop; both sides are called through a volatile pointer so that each
// iteration makes the call.
uint64_t (*volatile thread_id_fn)() = BSS1_ThreadID;
pthread_t (*volatile pthread_self_fn)() = pthread_self;

void BM_ThreadID_wxr(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(thread_id_fn());
}
BENCHMARK(BM_ThreadID_wxr)->Name("BM_ThreadID/wxr");

void BM_ThreadID_pthread_self(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(pthread_self_fn());
}
BENCHMARK(BM_ThreadID_pthread_self)->Name("BM_ThreadID/pthread_self");

} // namespace

BENCHMARK_MAIN();
