// SPDX-License-Identifier: Apache-2.0
// Environment lookups against getenv(3) and a guarded hash map, and values
// with references read re-evaluated and cached.
#include <benchmark/benchmark.h>

#include "bss1.h"
#include "env/internal.h"
#include "runtime/internal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

constexpr int variables = 200;

std::string name_of(int i) {
    return "BENCH_VARIABLE_" + std::to_string(i);
}

// 200 variables in the store and in the process environment.
void fill() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int i = 0; i < variables; ++i) {
        const std::string name = name_of(i), value = "value-" + std::to_string(i);
        BSS1_SetEnv(name.c_str(), UINT64_MAX, value.c_str(), UINT64_MAX);
        setenv(name.c_str(), value.c_str(), 1);
    }
    BSS1_SetEnv("WXR_VARPREFIX", UINT64_MAX, "&", UINT64_MAX);
    BSS1_SetEnv("BENCH_REF", UINT64_MAX, "&BENCH_VARIABLE_1/&BENCH_VARIABLE_2", UINT64_MAX);
}

const char *present = "BENCH_VARIABLE_137";
const char *missing = "BENCH_MISSING_137";

void BM_Present_wxr(benchmark::State &state) {
    fill();
    for (auto _ : state)
        benchmark::DoNotOptimize(BSS1_LocateEnv(present));
}
BENCHMARK(BM_Present_wxr)->Name("BM_Present/wxr");

// The same name from 1,024 other buffers: each lookup parses and hashes it.
void BM_Present_wxr_other_text(benchmark::State &state) {
    fill();
    static char copies[1024][24];
    for (auto &c : copies)
        std::strcpy(c, present);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(BSS1_LocateEnv(copies[i++ % 1024]));
}
BENCHMARK(BM_Present_wxr_other_text)->Name("BM_Present/wxr_other_text");

void BM_Present_getenv(benchmark::State &state) {
    fill();
    for (auto _ : state)
        benchmark::DoNotOptimize(getenv(present));
}
BENCHMARK(BM_Present_getenv)->Name("BM_Present/getenv");

struct guarded_map {
    std::mutex lock;
    std::unordered_map<std::string, std::string> map;
    const char *find(const char *name) {
        std::lock_guard<std::mutex> guard(lock);
        auto it = map.find(name);
        return it != map.end() ? it->second.c_str() : nullptr;
    }
};

guarded_map &the_map() {
    static guarded_map *m = [] {
        auto *g = new guarded_map;
        for (int i = 0; i < variables; ++i)
            g->map[name_of(i)] = "value-" + std::to_string(i);
        return g;
    }();
    return *m;
}

void BM_Present_map(benchmark::State &state) {
    guarded_map &m = the_map();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.find(present));
}
BENCHMARK(BM_Present_map)->Name("BM_Present/unordered_map");

void BM_Missing_wxr(benchmark::State &state) {
    fill();
    for (auto _ : state)
        benchmark::DoNotOptimize(BSS1_LocateEnv(missing));
}
BENCHMARK(BM_Missing_wxr)->Name("BM_Missing/wxr");

void BM_Missing_getenv(benchmark::State &state) {
    fill();
    for (auto _ : state)
        benchmark::DoNotOptimize(getenv(missing));
}
BENCHMARK(BM_Missing_getenv)->Name("BM_Missing/getenv");

void BM_Missing_map(benchmark::State &state) {
    guarded_map &m = the_map();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.find(missing));
}
BENCHMARK(BM_Missing_map)->Name("BM_Missing/unordered_map");

// An unrelated assignment before each read: the value is evaluated again.
void BM_Reference_reevaluated(benchmark::State &state) {
    fill();
    for (auto _ : state) {
        BSS1_SetEnv("BENCH_UNRELATED", UINT64_MAX, "x", 1);
        benchmark::DoNotOptimize(BSS1_LocateEnv("BENCH_REF"));
    }
}
BENCHMARK(BM_Reference_reevaluated)->Name("BM_Reference/reevaluated");

void BM_Unrelated_assignment(benchmark::State &state) {
    fill();
    for (auto _ : state)
        BSS1_SetEnv("BENCH_UNRELATED", UINT64_MAX, "x", 1);
}
BENCHMARK(BM_Unrelated_assignment)->Name("BM_Reference/assignment_only");

// The same with the store's own assignment, without the process environment.
void store_assign(WXRSS_cvt_t *cvt, WXRSS_var_t *e) {
    WXRSS_LockGuard guard(cvt->store_lock);
    WXRSS_VarSet(cvt, e, "x", 1, 0);
}

WXRSS_var_t *unrelated(WXRSS_cvt_t *cvt) {
    WXRSS_LockGuard guard(cvt->store_lock);
    return WXRSS_VarFind(cvt, "BENCH_UNRELATED", 0, nullptr, 0);
}

void BM_Reference_reevaluated_store(benchmark::State &state) {
    fill();
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("bench", __LINE__);
    WXRSS_var_t *e = unrelated(cvt);
    for (auto _ : state) {
        store_assign(cvt, e);
        benchmark::DoNotOptimize(BSS1_LocateEnv("BENCH_REF"));
    }
}
BENCHMARK(BM_Reference_reevaluated_store)->Name("BM_Reference/reevaluated_store_assignment");

void BM_Store_assignment(benchmark::State &state) {
    fill();
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("bench", __LINE__);
    WXRSS_var_t *e = unrelated(cvt);
    for (auto _ : state)
        store_assign(cvt, e);
}
BENCHMARK(BM_Store_assignment)->Name("BM_Reference/store_assignment_only");

void BM_Reference_cached(benchmark::State &state) {
    fill();
    BSS1_LocateEnv("BENCH_REF");
    for (auto _ : state)
        benchmark::DoNotOptimize(BSS1_LocateEnv("BENCH_REF"));
}
BENCHMARK(BM_Reference_cached)->Name("BM_Reference/cached");

} // namespace

BENCHMARK_MAIN();
