// SPDX-License-Identifier: Apache-2.0
// A use and its give-back of a live handle, at 1 and 8 threads, each thread
// on a handle of its own, against the hand-written peer: a std::mutex pair
// around a std::unordered_map<uint32_t, void*> find. A bare mutex pair is the
// yardstick at 1 thread. And one command line through a console: a setting of
// ten parenthesised filters parsed by its handler, its output fetched.
#include <benchmark/benchmark.h>

#include "crf1.h"
#include "lex1.h"
#include "res1.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

constexpr int most_threads = 8;

void no_destructor(void *) {}

struct Handles {
    uint32_t type = 0;
    uint32_t handle[most_threads] = {};
    int objects[most_threads] = {};
    Handles() {
        RES1_Register(&type, no_destructor, "bench", 5);
        for (int i = 0; i < most_threads; ++i) {
            RES1_Create(&handle[i], type, 0, &objects[i]);
            RES1_Drop(handle[i]);
        }
    }
};

Handles &handles() {
    static Handles h;
    return h;
}

void BM_UseDrop(benchmark::State &state) {
    Handles &h = handles();
    const uint32_t handle = h.handle[state.thread_index() % most_threads];
    void *object = nullptr;
    for (auto _ : state) {
        RES1_Use(handle, h.type, &object);
        benchmark::DoNotOptimize(object);
        RES1_Drop(handle);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UseDrop)->Name("BM_UseDrop/wxr")->Threads(1)->Threads(8)->UseRealTime();

struct Peer {
    std::mutex lock;
    std::unordered_map<uint32_t, void *> objects;
    Peer() {
        for (int i = 0; i < most_threads; ++i)
            objects.emplace(handles().handle[i], &handles().objects[i]);
    }
};

Peer &peer() {
    static Peer p;
    return p;
}

void BM_UseDropPeer(benchmark::State &state) {
    Peer &p = peer();
    const uint32_t handle = handles().handle[state.thread_index() % most_threads];
    for (auto _ : state) {
        void *object = nullptr;
        {
            std::lock_guard<std::mutex> guard(p.lock);
            auto it = p.objects.find(handle);
            if (it != p.objects.end()) object = it->second;
        }
        benchmark::DoNotOptimize(object);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UseDropPeer)->Name("BM_UseDrop/peer")->Threads(1)->Threads(8)->UseRealTime();

void BM_MutexPair(benchmark::State &state) {
    static std::mutex lock;
    for (auto _ : state) {
        lock.lock();
        benchmark::ClobberMemory();
        lock.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexPair)->Name("BM_UseDrop/mutex")->Threads(1);

// ---- one command line ---------------------------------------------------------

const char *const filter_keywords[] = {"unit", "entry", "comp", "level"};

// Parses its arguments the way a trace setting is applied: top-level words
// one at a time, each group whole against the keyword table.
uint32_t apply(LEX1_list_t *args, BSS1_format_t *stream, CRF1_context_t *) {
    uint32_t groups = 0;
    for (;;) {
        LEX1_arg_t *word[1];
        uint32_t positional = 1, keywords = 0;
        const uint32_t rc = LEX1_Parse(stream, args, LEX1_PARSE_LISTS | LEX1_PARSE_QUIET_MISSING,
                                       1, &positional, word, 0, &keywords, nullptr, nullptr);
        if (rc != 0) break;
        if (word[0]->type != LEX1_ARG_LIST) continue;
        LEX1_arg_t *classes[8];
        LEX1_arg_t *specs[4];
        uint32_t class_count = 8, spec_count = 4;
        if (LEX1_Parse(stream, word[0]->data.list, LEX1_PARSE_ALL, 0, &class_count, classes, 0,
                       &spec_count, specs, filter_keywords) == 0)
            ++groups;
    }
    BSS1_PrintFormat(stream, "OK, %u filters\n", groups);
    return 0;
}

void BM_Execute(benchmark::State &state) {
    static const bool registered = [] {
        uint32_t m = 0;
        CRF1_Register(&m, nullptr, nullptr, "bench", 0, "Benchmark", 0);
        CRF1_Subcommand(m, apply, nullptr, "set", 0, "Apply a setting", 0);
        return true;
    }();
    (void)registered;
    const char line[] =
        "bench set ERROR (unit=wxrss FLOW) (entry=CSV1_ level=1.1 ALL) (unit=wxrcr STATE) "
        "(unit=wxrre DETAIL) (comp=RES1 ERROR) (unit=wxrlx FLOW) (entry=RAS1_ DETAIL) "
        "(unit=wxrra ALL) (comp=BSS1 level=1 STATE) (unit=wxrcs FLOW ERROR)";
    uint32_t console = 0;
    CRF1_New(&console, nullptr);
    char out[256];
    uint64_t n = 0;
    for (auto _ : state) {
        CRF1_Execute(console, line, sizeof line - 1, nullptr);
        while (CRF1_Fetch(console, out, sizeof out, &n) == CRF1_Success)
            benchmark::DoNotOptimize(out);
    }
    CRF1_Delete(console);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Execute)->Name("BM_Execute/wxr");

} // namespace

BENCHMARK_MAIN();
