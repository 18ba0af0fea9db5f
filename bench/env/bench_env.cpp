// SPDX-License-Identifier: Apache-2.0
// Environment lookups against getenv(3) and a mutex-guarded hash map, with
// 200 and then 20,000 variables, and values with references read
// re-evaluated and cached.
//
// Lookups come in two forms: by the same name text each time (the store
// remembers recent texts: the name hint), and by the name in 1,024 other
// buffers, so that every lookup parses and hashes the name. The store only
// grows, so every case with 200 variables runs before those with 20,000.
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

constexpr int in_process_environment = 200;

std::string name_of(int i) {
    return "BENCH_VARIABLE_" + std::to_string(i);
}

std::string value_of(int i) {
    return "value-" + std::to_string(i);
}

const char *present = "BENCH_VARIABLE_137";
const char *missing = "BENCH_MISSING_137";

// The peer: the names and values a caller would keep itself, behind a lock.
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
    static guarded_map *m = new guarded_map;
    return *m;
}

// At least `count` variables in the store and the map; the first 200 in the
// process environment too, for getenv. The rest go to the store directly:
// the process environment's own search would make filling it quadratic.
void fill(int count) {
    static int filled = 0;
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("bench", __LINE__);
    for (; filled < count; ++filled) {
        const std::string name = name_of(filled), value = value_of(filled);
        if (filled < in_process_environment) {
            BSS1_SetEnv(name.c_str(), UINT64_MAX, value.c_str(), UINT64_MAX);
            setenv(name.c_str(), value.c_str(), 1);
        } else {
            WXRSS_LockGuard guard(cvt->store_lock);
            WXRSS_var_t *e = WXRSS_VarFind(cvt, name.c_str(), 0, nullptr, WXRSS_find::or_create);
            WXRSS_VarSet(cvt, e, value.data(), value.size(), WXRSS_set::replace);
        }
        the_map().map[name] = value;
    }
}

void lookup_wxr(benchmark::State &state, int count) {
    fill(count);
    for (auto _ : state)
        benchmark::DoNotOptimize(BSS1_LocateEnv(present));
}

void lookup_wxr_other_text(benchmark::State &state, int count) {
    fill(count);
    static char copies[1024][24];
    for (auto &c : copies)
        std::strcpy(c, present);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(BSS1_LocateEnv(copies[i++ % 1024]));
}

void lookup_map(benchmark::State &state, int count) {
    fill(count);
    guarded_map &m = the_map();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.find(present));
}

void lookup_getenv(benchmark::State &state, int count) {
    fill(count);
    for (auto _ : state)
        benchmark::DoNotOptimize(getenv(present));
}

void missing_wxr(benchmark::State &state, int count) {
    fill(count);
    for (auto _ : state)
        benchmark::DoNotOptimize(BSS1_LocateEnv(missing));
}

void missing_map(benchmark::State &state, int count) {
    fill(count);
    guarded_map &m = the_map();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.find(missing));
}

void missing_getenv(benchmark::State &state, int count) {
    fill(count);
    for (auto _ : state)
        benchmark::DoNotOptimize(getenv(missing));
}

// ---- values with references ------------------------------------------------

void references() {
    static bool done = false;
    if (done) return;
    done = true;
    fill(in_process_environment);
    BSS1_SetEnv("WXR_VARPREFIX", UINT64_MAX, "&", UINT64_MAX);
    BSS1_SetEnv("BENCH_REF", UINT64_MAX, "&BENCH_VARIABLE_1/&BENCH_VARIABLE_2", UINT64_MAX);
}

// An unrelated assignment before each read: the value is evaluated again.
void BM_Reference_reevaluated(benchmark::State &state) {
    references();
    for (auto _ : state) {
        BSS1_SetEnv("BENCH_UNRELATED", UINT64_MAX, "x", 1);
        benchmark::DoNotOptimize(BSS1_LocateEnv("BENCH_REF"));
    }
}

void BM_Unrelated_assignment(benchmark::State &state) {
    references();
    for (auto _ : state)
        BSS1_SetEnv("BENCH_UNRELATED", UINT64_MAX, "x", 1);
}

// The same with the store's own assignment, without the process environment.
void store_assign(WXRSS_cvt_t *cvt, WXRSS_var_t *e) {
    WXRSS_LockGuard guard(cvt->store_lock);
    WXRSS_VarSet(cvt, e, "x", 1, WXRSS_set::replace);
}

WXRSS_var_t *unrelated(WXRSS_cvt_t *cvt) {
    WXRSS_LockGuard guard(cvt->store_lock);
    return WXRSS_VarFind(cvt, "BENCH_UNRELATED", 0, nullptr, WXRSS_find::or_create);
}

void BM_Reference_reevaluated_store(benchmark::State &state) {
    references();
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("bench", __LINE__);
    WXRSS_var_t *e = unrelated(cvt);
    for (auto _ : state) {
        store_assign(cvt, e);
        benchmark::DoNotOptimize(BSS1_LocateEnv("BENCH_REF"));
    }
}

void BM_Store_assignment(benchmark::State &state) {
    references();
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("bench", __LINE__);
    WXRSS_var_t *e = unrelated(cvt);
    for (auto _ : state)
        store_assign(cvt, e);
}

void BM_Reference_cached(benchmark::State &state) {
    references();
    BSS1_LocateEnv("BENCH_REF");
    for (auto _ : state)
        benchmark::DoNotOptimize(BSS1_LocateEnv("BENCH_REF"));
}

} // namespace

int main(int argc, char **argv) {
    using lookup = void (*)(benchmark::State &, int);
    const struct {
        const char *name;
        lookup run;
    } lookups[] = {
        {"BM_Present/wxr", lookup_wxr},
        {"BM_Present/wxr_other_text", lookup_wxr_other_text},
        {"BM_Present/unordered_map", lookup_map},
        {"BM_Present/getenv", lookup_getenv},
        {"BM_Missing/wxr", missing_wxr},
        {"BM_Missing/unordered_map", missing_map},
        {"BM_Missing/getenv", missing_getenv},
    };
    // In this order: the store only grows. getenv searches the process
    // environment, which holds 200 of them either way.
    for (const int count : {200, 20000}) {
        for (const auto &l : lookups) {
            if (count != in_process_environment && l.run == lookup_getenv) continue;
            if (count != in_process_environment && l.run == missing_getenv) continue;
            const std::string name = std::string(l.name) + "/" + std::to_string(count);
            benchmark::RegisterBenchmark(
                name.c_str(), [run = l.run, count](benchmark::State &s) { run(s, count); });
        }
    }
    benchmark::RegisterBenchmark("BM_Reference/reevaluated", BM_Reference_reevaluated);
    benchmark::RegisterBenchmark("BM_Reference/assignment_only", BM_Unrelated_assignment);
    benchmark::RegisterBenchmark("BM_Reference/reevaluated_store_assignment",
                                 BM_Reference_reevaluated_store);
    benchmark::RegisterBenchmark("BM_Reference/store_assignment_only", BM_Store_assignment);
    benchmark::RegisterBenchmark("BM_Reference/cached", BM_Reference_cached);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
