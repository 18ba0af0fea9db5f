// SPDX-License-Identifier: Apache-2.0
// Inactive trace points, hot (one site in a loop) and cold (65,536 sites in
// random order), against an empty call that is not inlined, an LTTng-UST
// tracepoint that is not enabled and spdlog's debug() below the logger's
// level; active records to one file against spdlog's file sink flushed at
// every message (and, for reference, buffered), and through a rotating set
// of 5 files of 1 MB against spdlog's rotating sink, with 1 and 10 threads,
// the longest single call included; and records that only reach the
// capture ring.
#include <benchmark/benchmark.h>

#include "crf1.h"
#include "ras1.h"
#include "ras/internal.h"
#include "ras_tp.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

// Measures what a trace point costs when it is off and what a record costs when it is written,
// next to an empty call, LTTng-UST and spdlog. The inactive benchmarks share one shuffled visiting
// order, one quiet logger and one array of entries, each built on first use. In the threaded
// record benchmarks thread 0 points the log at a scratch file or creates the peer's logger, all
// threads write records, and thread 0 then reports and deletes the files. This declaration sets up
// the unit that the entries here belong to.
RAS1_UNIT("wxrbras", "1.0", "BENCH", RAS1_APPLICATION, nullptr);

namespace {

// Must stay a power of two: the cold loops wrap their counter with & (cold_sites - 1), so 65,536
// becomes 0 again and 65,537 becomes 1.
constexpr uint32_t cold_sites = 65536;

// The empty asm claims to use the value and to touch memory, so the compiler keeps both the call
// and its argument although nothing is done.
__attribute__((noinline)) void empty_site(uint32_t value) {
    asm volatile("" : : "r"(value) : "memory");
}

// debug() is below the info level set here, so a call ends at the level check and nothing reaches
// the sink.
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
    // The fixed seed gives the cold benchmarks of one build the same order in each run.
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
        // aligned_alloc wants a size that is a multiple of the alignment; 65,536 records meet that
        // for any record size. The array is kept until the process ends.
        auto *e =
            static_cast<RAS1_entry_t *>(std::aligned_alloc(64, sizeof(RAS1_entry_t) * cold_sites));
        for (uint32_t i = 0; i < cold_sites; ++i) {
            // All entries refer to this unit's one control block and differ only in the number i;
            // the 9 is the length of "cold_site".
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
        // Makes the compiler assume that memory has changed, so it cannot carry values read from
        // memory over from one pass to the next. The other inactive loops do the same to stay
        // comparable.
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
        // Jumps to another record in shuffled order on each pass, so the processor cannot profit
        // from neighbouring records. The loop also pays for reading the index, as the other cold
        // loops do.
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
        // There is one tracepoint in this loop; the shuffled number is only its argument.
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

// A trace-like record: a string and two integers.
#define WXR_RECORD(e, i)                                                                           \
    RAS1_Printf(&(e), __LINE__, "trace %s value=%d count=%d\n", "request", i, (i)*3)
// Ends without a line end because spdlog's formatter adds one. With i = 5 both macros give value=5
// count=15. Both use i twice, so callers increment it in a separate statement.
#define PEER_RECORD(l, i) (l)->trace("trace {} value={} count={}", "request", i, (i)*3)

// The process id keeps benchmark processes that run side by side off each other's files. The
// result has no extension: callers append their own, and hand the bare prefix to remove_matching.
std::string scratch(const char *name) {
    return std::string("/tmp/wxr_bench_") + name + "_" + std::to_string(getpid());
}

void configure(const std::string &spec) {
    WXRRA_Resolve("wxrbras", __LINE__);
    BSS1_ConfigSet(nullptr, "WXR_RAS1_LOG", spec.data(), spec.size());
}

// Tries the plain name, a dash and number, and the dot and number that spdlog's rotating sink
// uses. Names that do not exist make std::remove fail, which is ignored.
void remove_matching(const std::string &prefix) {
    for (int i = 0; i <= 16; ++i) {
        std::remove((prefix + ".log").c_str());
        std::remove((prefix + "-" + std::to_string(i) + ".log").c_str());
        std::remove((prefix + "." + std::to_string(i) + ".log").c_str());
    }
}

// The longest single call of a run, over all its threads, in microseconds.
std::atomic<int64_t> longest_call{0};

// Times the scope it is declared in and keeps the maximum. Each thread first compares with its own
// longest call and goes to the shared atomic only when that is beaten, which keeps the threads
// from contending on every record. Values are held in nanoseconds; report() divides by 1000, so
// 2,500,000 shows as 2500 in max_us.
class CallTimer {
  public:
    CallTimer() : start_(std::chrono::steady_clock::now()) {}
    ~CallTimer() {
        const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - start_)
                               .count();
        if (ns > local_) {
            local_ = ns;
            int64_t seen = longest_call.load(std::memory_order_relaxed);
            // A failed exchange reloads seen, so the loop ends once the value is stored or another
            // thread has stored one at least as large. With ns = 900 and seen = 700, a rival's
            // 1000 makes the exchange fail and ends the loop.
            while (ns > seen && !longest_call.compare_exchange_weak(seen, ns)) {
            }
        }
    }
    // For thread 0 before the loop: clears the shared maximum, but only the calling thread's own
    // one. The other threads use begin_thread(), as a maximum left from an earlier run would hide
    // shorter calls of the new one.
    static void reset() {
        local_ = 0;
        longest_call = 0;
    }
    static void begin_thread() { local_ = 0; }

  private:
    std::chrono::steady_clock::time_point start_;
    static thread_local int64_t local_;
};
thread_local int64_t CallTimer::local_ = 0;

// Each thread reports its own iterations, which the library adds up. The counters come from thread
// 0 alone, because they would be summed over the threads as well.
void report(benchmark::State &state, bool timed, bool batched) {
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() != 0) return;
    if (timed) state.counters["max_us"] = static_cast<double>(longest_call.load()) / 1000.0;
    if (batched) {
        WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrbras", __LINE__);
        // Held to the end of the block, so the ratio and the reset see the same pair of numbers:
        // batched = 1000 and batches = 250 give 4. The reset makes the next run start from zero.
        WXRSS_LockGuard guard(cvt->log_lock);
        state.counters["per_write"] = cvt->batches != 0 ? static_cast<double>(cvt->batched) /
                                                              static_cast<double>(cvt->batches)
                                                        : 0.0;
        cvt->batches = cvt->batched = 0;
    }
}

// One log file, every record on it when its call returns.
void BM_LogFile_wxr(benchmark::State &state) {
    RAS1_ENTRY(e, "record_site", RAS1_PUBLIC);
    // Threads wait for each other at the start and at the end of the benchmark loop, so this setup
    // is done before any record is written, and the clean-up below starts only after the last one.
    if (state.thread_index() == 0) configure(scratch("wxr_file") + ".log");
    int i = 0;
    for (auto _ : state) {
        WXR_RECORD(e, i);
        ++i;
    }
    report(state, false, true);
    if (state.thread_index() == 0) remove_matching(scratch("wxr_file"));
}
BENCHMARK(BM_LogFile_wxr)->Name("BM_LogFile/wxr")->Threads(1)->Threads(10)->UseRealTime();

std::shared_ptr<spdlog::logger> file_logger;

// The same durability: the sink is flushed after every message.
void BM_LogFile_spdlog(benchmark::State &state) {
    if (state.thread_index() == 0) {
        // Only thread 0 assigns the shared pointer; the others first use it inside the loop. The
        // final argument truncates a file left under that name.
        file_logger = std::make_shared<spdlog::logger>(
            "file", std::make_shared<spdlog::sinks::basic_file_sink_mt>(
                        scratch("spdlog_file") + ".log", true));
        // Needed because a new spdlog logger starts at info, which would drop the trace-level
        // records.
        file_logger->set_level(spdlog::level::trace);
        file_logger->flush_on(spdlog::level::trace);
    }
    int i = 0;
    for (auto _ : state) {
        PEER_RECORD(file_logger, i);
        ++i;
    }
    report(state, false, false);
    if (state.thread_index() == 0) {
        file_logger.reset();
        remove_matching(scratch("spdlog_file"));
    }
}
BENCHMARK(BM_LogFile_spdlog)->Name("BM_LogFile/spdlog")->Threads(1)->Threads(10)->UseRealTime();

// For reference only: spdlog buffering its messages (nothing is on the file
// when a call returns).
void BM_LogFile_spdlog_buffered(benchmark::State &state) {
    if (state.thread_index() == 0) {
        file_logger = std::make_shared<spdlog::logger>(
            "buffered", std::make_shared<spdlog::sinks::basic_file_sink_mt>(
                            scratch("spdlog_buffered") + ".log", true));
        file_logger->set_level(spdlog::level::trace);
    }
    int i = 0;
    for (auto _ : state) {
        PEER_RECORD(file_logger, i);
        ++i;
    }
    report(state, false, false);
    if (state.thread_index() == 0) {
        // Destroys the logger and its sink, so what is still buffered is written here, outside the
        // timed loop, and the file is closed before it is removed.
        file_logger.reset();
        remove_matching(scratch("spdlog_buffered"));
    }
}
BENCHMARK(BM_LogFile_spdlog_buffered)
    ->Name("BM_LogFile/spdlog_buffered")
    ->Threads(1)
    ->Threads(10)
    ->UseRealTime();

// A rotating set of 5 files of 1 MB; every call timed, the switches
// included.
void BM_Rotating_wxr(benchmark::State &state) {
    RAS1_ENTRY(e, "record_site", RAS1_PUBLIC);
    if (state.thread_index() == 0) {
        configure(scratch("wxr_set") + "-.log count=5 limit=1");
        CallTimer::reset();
    }
    CallTimer::begin_thread();
    int i = 0;
    for (auto _ : state) {
        // Lives until the end of the pass, so it covers the whole record call. Its two clock
        // readings are part of the measured time, here and in the spdlog counterpart.
        CallTimer timer;
        WXR_RECORD(e, i);
        ++i;
    }
    report(state, true, true);
    if (state.thread_index() == 0) remove_matching(scratch("wxr_set"));
}
BENCHMARK(BM_Rotating_wxr)->Name("BM_Rotating/wxr")->Threads(1)->Threads(10)->UseRealTime();

void BM_Rotating_spdlog(benchmark::State &state) {
    if (state.thread_index() == 0) {
        // spdlog counts the rotated files without the current one, so 4 makes a set of 5; 1048576
        // bytes is the 1 MB limit.
        file_logger = std::make_shared<spdlog::logger>(
            "rotating", std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                            scratch("spdlog_set") + ".log", 1048576, 4));
        file_logger->set_level(spdlog::level::trace);
        file_logger->flush_on(spdlog::level::trace);
        CallTimer::reset();
    }
    CallTimer::begin_thread();
    int i = 0;
    for (auto _ : state) {
        CallTimer timer;
        PEER_RECORD(file_logger, i);
        ++i;
    }
    report(state, true, false);
    if (state.thread_index() == 0) {
        file_logger.reset();
        remove_matching(scratch("spdlog_set"));
    }
}
BENCHMARK(BM_Rotating_spdlog)->Name("BM_Rotating/spdlog")->Threads(1)->Threads(10)->UseRealTime();

// Makes `fd` the log's output for the life of the object.
class Output {
  public:
    // The old descriptor is saved and replaced under one claim, so no other holder of the claim
    // can change it in between. The object does not own fd; closing it is left to the caller.
    explicit Output(int fd) {
        WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrbras", __LINE__);
        WXRRA_ClaimOutput(cvt);
        saved_ = cvt->output_fd;
        std::atomic_ref(cvt->output_fd).store(fd, std::memory_order_release);
        WXRRA_ReleaseOutput(cvt);
    }
    // Puts the saved descriptor back and clears open_line under the same claim, before the output
    // is released.
    ~Output() {
        WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrbras", __LINE__);
        WXRRA_ClaimOutput(cvt);
        std::atomic_ref(cvt->output_fd).store(saved_, std::memory_order_release);
        cvt->open_line = nullptr;
        WXRRA_ReleaseOutput(cvt);
    }

  private:
    int saved_ = -1;
};

// Records whose output takes the bytes and keeps nothing (/dev/null): what
// is left is the record itself, the capture ring and one system call.
void BM_Record_capture(benchmark::State &state) {
    RAS1_ENTRY(e, "capture_site", RAS1_PUBLIC);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    {
        // The inner block matters: the output must be switched back before nowhere is closed, or
        // the log would go on writing to a closed descriptor, whose number the system may hand out
        // again.
        Output output(nowhere);
        int i = 0;
        for (auto _ : state) {
            WXR_RECORD(e, i);
            ++i;
        }
    }
    close(nowhere);
}
BENCHMARK(BM_Record_capture)->Name("BM_Record/capture_only");

// ---- the ras1 command ----------------------------------------------------

// `ras1 list` with 10 filters, run on a console and fetched.
void BM_Execute_ras1_list(benchmark::State &state) {
    // The adjacent literals join into one string of ten filters. Here and for the command, sizeof
    // minus 1 leaves out the terminating null.
    const char setting[] = "(unit=wxrss FLOW) (entry=CSV1_ level=1.1 ALL) (unit=wxrcr STATE) "
                           "(unit=wxrre DETAIL) (comp=RES1 ERROR) (unit=wxrlx FLOW) "
                           "(entry=RAS1_ DETAIL) (unit=wxrra ALL) (comp=BSS1 level=1 STATE) "
                           "(unit=wxrcs FLOW ERROR)";
    RAS1_InterpretString(setting, sizeof setting - 1);
    uint32_t console = 0;
    CRF1_New(&console, nullptr);
    const char line[] = "ras1 list";
    char out[512];
    uint64_t n = 0;
    for (auto _ : state) {
        CRF1_Execute(console, line, sizeof line - 1, nullptr);
        // Fetches until the console gives something other than success, so each pass takes out the
        // output of its own command, and the fetching is timed along with it.
        while (CRF1_Fetch(console, out, sizeof out, &n) == CRF1_Success)
            benchmark::DoNotOptimize(out);
    }
    CRF1_Delete(console);
    state.SetItemsProcessed(state.iterations());
}
// Last: the filters stay.
BENCHMARK(BM_Execute_ras1_list)->Name("BM_Execute/ras1_list");

} // namespace

BENCHMARK_MAIN();
