// SPDX-License-Identifier: Apache-2.0
// Inactive trace points, hot (one site in a loop) and cold (65,536 sites in
// random order), against an empty call that is not inlined, an LTTng-UST
// tracepoint that is not enabled and spdlog's debug() below the logger's
// level; and active records to a file against spdlog's file sink flushed at
// every message, with 1 and 10 threads, and records that only reach the
// capture ring.
#include <benchmark/benchmark.h>

#include "ras1.h"
#include "ras/internal.h"
#include "ras_tp.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

RAS1_UNIT("wxrbras", "1.0", "BENCH", RAS1_APPLICATION, nullptr);

namespace {

constexpr uint32_t cold_sites = 65536;

__attribute__((noinline)) void empty_site(uint32_t value) {
    asm volatile("" : : "r"(value) : "memory");
}

std::shared_ptr<spdlog::logger> quiet_logger() {
    static std::shared_ptr<spdlog::logger> logger = [] {
        auto l = std::make_shared<spdlog::logger>("quiet",
                                                  std::make_shared<spdlog::sinks::null_sink_mt>());
        l->set_level(spdlog::level::info);
        return l;
    }();
    return logger;
}

// The visiting order of the cold sites.
const std::vector<uint32_t> &order() {
    static const std::vector<uint32_t> o = [] {
        std::vector<uint32_t> v(cold_sites);
        std::iota(v.begin(), v.end(), 0u);
        std::shuffle(v.begin(), v.end(), std::mt19937(42));
        return v;
    }();
    return o;
}

// 65,536 entry records, each synchronised once, so that each is inactive.
RAS1_entry_t *cold_entries() {
    static RAS1_entry_t *entries = [] {
        auto *e =
            static_cast<RAS1_entry_t *>(std::aligned_alloc(64, sizeof(RAS1_entry_t) * cold_sites));
        for (uint32_t i = 0; i < cold_sites; ++i) {
            e[i] = {&RAS1__CUB_, "cold_site", 9, static_cast<int32_t>(i), &RAS1__INIT_, RAS1_PUBLIC,
                    0,           0,           {}};
            RAS1_Sync(&e[i]);
        }
        return e;
    }();
    return entries;
}

void BM_Inactive_hot_wxr(benchmark::State &state) {
    RAS1_ENTRY(e, "hot_site", RAS1_PUBLIC);
    for (auto _ : state) {
        const uint32_t flags = RAS1_FLAGS(e);
        if (flags & RAS1_FLOW) RAS1_Event(&e, __LINE__, RAS1_EV_ENTRY);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Inactive_hot_wxr)->Name("BM_Inactive/hot/wxr");

void BM_Inactive_hot_empty(benchmark::State &state) {
    uint32_t i = 0;
    for (auto _ : state) {
        empty_site(i++);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Inactive_hot_empty)->Name("BM_Inactive/hot/empty");

void BM_Inactive_hot_lttng(benchmark::State &state) {
    int i = 0;
    for (auto _ : state) {
        lttng_ust_tracepoint(wxr_bench, point, i++);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Inactive_hot_lttng)->Name("BM_Inactive/hot/lttng");

void BM_Inactive_hot_spdlog(benchmark::State &state) {
    auto logger = quiet_logger();
    int i = 0;
    for (auto _ : state) {
        logger->debug("site {}", i++);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Inactive_hot_spdlog)->Name("BM_Inactive/hot/spdlog");

void BM_Inactive_cold_wxr(benchmark::State &state) {
    RAS1_entry_t *entries = cold_entries();
    const std::vector<uint32_t> &o = order();
    size_t k = 0;
    for (auto _ : state) {
        RAS1_entry_t &e = entries[o[k++ & (cold_sites - 1)]];
        const uint32_t flags = RAS1_FLAGS(e);
        if (flags & RAS1_FLOW) RAS1_Event(&e, __LINE__, RAS1_EV_ENTRY);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Inactive_cold_wxr)->Name("BM_Inactive/cold/wxr");

void BM_Inactive_cold_empty(benchmark::State &state) {
    const std::vector<uint32_t> &o = order();
    size_t k = 0;
    for (auto _ : state) {
        empty_site(o[k++ & (cold_sites - 1)]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Inactive_cold_empty)->Name("BM_Inactive/cold/empty");

void BM_Inactive_cold_lttng(benchmark::State &state) {
    const std::vector<uint32_t> &o = order();
    size_t k = 0;
    for (auto _ : state) {
        lttng_ust_tracepoint(wxr_bench, point, static_cast<int>(o[k++ & (cold_sites - 1)]));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Inactive_cold_lttng)->Name("BM_Inactive/cold/lttng");

void BM_Inactive_cold_spdlog(benchmark::State &state) {
    auto logger = quiet_logger();
    const std::vector<uint32_t> &o = order();
    size_t k = 0;
    for (auto _ : state) {
        logger->debug("site {}", o[k++ & (cold_sites - 1)]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Inactive_cold_spdlog)->Name("BM_Inactive/cold/spdlog");

// ---- active records -----------------------------------------------------

std::string scratch(const char *name) {
    return std::string("/tmp/wxr_bench_") + name + "_" + std::to_string(getpid()) + ".log";
}

// Makes `file` the log's output for the life of the object.
class Output {
  public:
    explicit Output(FILE *file) : file_(file) {
        WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrbras", __LINE__);
        WXRSS_LockGuard guard(cvt->log_lock);
        WXRRA_WaitForWriter(cvt);
        saved_ = cvt->output_fd;
        std::atomic_ref(cvt->output_fd).store(fileno(file_), std::memory_order_release);
    }
    ~Output() {
        WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrbras", __LINE__);
        WXRSS_LockGuard guard(cvt->log_lock);
        WXRRA_WaitForWriter(cvt);
        std::atomic_ref(cvt->output_fd).store(saved_, std::memory_order_release);
        cvt->open_line = nullptr;
    }

  private:
    FILE *file_;
    int saved_ = -1;
};

FILE *record_file = nullptr;
std::unique_ptr<Output> record_output;

void BM_Record_wxr(benchmark::State &state) {
    RAS1_ENTRY(e, "record_site", RAS1_PUBLIC);
    if (state.thread_index() == 0) {
        record_file = std::fopen(scratch("wxr").c_str(), "w");
        record_output = std::make_unique<Output>(record_file);
    }
    int i = 0;
    for (auto _ : state) {
        RAS1_Printf(&e, __LINE__, "trace %s value=%d count=%d\n", "request", i, i * 3);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrbras", __LINE__);
        state.counters["per_write"] =
            static_cast<double>(cvt->batched) / static_cast<double>(cvt->batches);
        record_output.reset();
        std::fclose(record_file);
        std::remove(scratch("wxr").c_str());
    }
}
BENCHMARK(BM_Record_wxr)->Name("BM_Record/wxr")->Threads(1)->Threads(10)->UseRealTime();

std::shared_ptr<spdlog::logger> file_logger;

void BM_Record_spdlog(benchmark::State &state) {
    if (state.thread_index() == 0) {
        file_logger = std::make_shared<spdlog::logger>(
            "file", std::make_shared<spdlog::sinks::basic_file_sink_mt>(scratch("spdlog"), true));
        file_logger->set_level(spdlog::level::trace);
        file_logger->flush_on(spdlog::level::trace);
    }
    int i = 0;
    for (auto _ : state) {
        file_logger->trace("trace {} value={} count={}", "request", i, i * 3);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        file_logger.reset();
        std::remove(scratch("spdlog").c_str());
    }
}
BENCHMARK(BM_Record_spdlog)->Name("BM_Record/spdlog")->Threads(1)->Threads(10)->UseRealTime();

// Records whose output takes the bytes and keeps nothing (/dev/null): what
// is left is the record itself, the capture ring and one system call.

void BM_Record_capture(benchmark::State &state) {
    RAS1_ENTRY(e, "capture_site", RAS1_PUBLIC);
    FILE *nowhere = std::fopen("/dev/null", "w");
    Output output(nowhere);
    int i = 0;
    for (auto _ : state) {
        RAS1_Printf(&e, __LINE__, "trace %s value=%d count=%d\n", "request", i, i * 3);
        ++i;
    }
    std::fclose(nowhere);
}
BENCHMARK(BM_Record_capture)->Name("BM_Record/capture_only");

} // namespace

BENCHMARK_MAIN();
