// SPDX-License-Identifier: Apache-2.0
// An entry looked up by name in a loaded module of 64 entries: CSV1_Entry on
// the module's handle against dlsym on the platform loader's handle of the
// same file, at 1 and 8 threads. The entry has been looked up once before.
#include <benchmark/benchmark.h>

#include "csv1.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

constexpr const char *entry_name = "bench_entry_45";

struct Module {
    uint32_t handle = 0;
    void *library = nullptr;
    Module() {
        // A name with a directory part: only that directory is tried.
        if (CSV1_Load(&handle, BENCH_MODULE) != STC1_Success) std::abort();
        library = dlopen(BENCH_MODULE, RTLD_NOW);
        void *warm = nullptr;
        if (library == nullptr || CSV1_Entry(handle, entry_name, &warm) != STC1_Success ||
            warm != dlsym(library, entry_name))
            std::abort();
    }
};

Module &module() {
    static Module m;
    return m;
}

void BM_Entry_wxr(benchmark::State &state) {
    const uint32_t handle = module().handle;
    void *address = nullptr;
    for (auto _ : state) {
        CSV1_Entry(handle, entry_name, &address);
        benchmark::DoNotOptimize(address);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Entry_dlsym(benchmark::State &state) {
    void *library = module().library;
    void *address = nullptr;
    for (auto _ : state) {
        address = dlsym(library, entry_name);
        benchmark::DoNotOptimize(address);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Entry_wxr)->Name("BM_Entry/wxr")->Threads(1)->Threads(8);
BENCHMARK(BM_Entry_dlsym)->Name("BM_Entry/dlsym")->Threads(1)->Threads(8);

BENCHMARK_MAIN();
