// SPDX-License-Identifier: Apache-2.0
// The flight recorder: a process that a fault or a dump signal ends leaves
// the cause and the last lines of its log on standard error and in the log
// (standard output here), and still dies by the signal, with a core file
// when the limit allows one. The record needs no lock: it is written while
// another thread holds the log lock.
#include "support.h"

#include "ras1.h"
#include "ras/internal.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <dirent.h>

#include <fstream>

using namespace sig_test;

RAS1_UNIT("flighttest", "1.0", "TEST", RAS1_APPLICATION, nullptr);

namespace {

volatile int *volatile null_pointer = nullptr;

// A real null store: the sanitizer's check would report it before it faults.
__attribute__((no_sanitize_undefined)) void store_through_null() {
    *null_pointer = 1;
}

void log_lines(int count) {
    RAS1_ENTRY(entry, "log_lines", RAS1_PUBLIC);
    RAS1_FLAGS(entry);
    for (int i = 1; i <= count; ++i)
        RAS1_Printf(&entry, static_cast<uint32_t>(100 + i), "line %d\n", i);
}

const std::regex &cause_line() {
    static const std::regex r(R"(\*{6} fatal signal (SIG1_\w+)\((\d+):(\d+)\)(.*) \*{6})");
    return r;
}
const char end_line[] = "****** end of flight record ******";

// A flight record in `text`: the cause's details after the signal numbers,
// and the log lines between the cause and the end.
struct Record {
    bool found = false;
    std::string signal, details;
    std::vector<std::string> lines;
};

Record record_in(const std::string &text) {
    Record r;
    const std::vector<std::string> lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i], m, cause_line())) continue;
        r.signal = m[1].str() + "(" + m[2].str() + ":" + m[3].str() + ")";
        r.details = m[4].str();
        for (size_t j = i + 1; j < lines.size(); ++j) {
            if (lines[j] == end_line) {
                r.found = true;
                return r;
            }
            r.lines.push_back(lines[j]);
        }
    }
    return r;
}

// The log's own lines before the flight record.
std::vector<std::string> log_before_record(const std::string &out) {
    std::vector<std::string> lines;
    for (const std::string &line : split_lines(out)) {
        if (std::regex_match(line, cause_line())) break;
        lines.push_back(line);
    }
    return lines;
}

// Puts the catcher in place (as any first SIG1_ or PFM1_ call does).
void start_signals() {
    SIG1_query_t q;
    SIG1_Query(&q, sizeof q);
}

// The last `n` of `lines`.
std::vector<std::string> last_of(const std::vector<std::string> &lines, size_t n) {
    return {lines.end() - static_cast<std::ptrdiff_t>(std::min(n, lines.size())), lines.end()};
}

TEST(Flight, AFaultOutsideAnyRegionLeavesTheLastLogLinesAndDiesByTheSignal) {
    const Outcome o = InChild([] {
        PFM1_Thread(); // the fault frames handle SIGSEGV, but no region is open
        log_lines(40);
        store_through_null();
    });
    ASSERT_TRUE(o.killed_by(SIGSEGV)) << o.describe();
    EXPECT_FALSE(o.core()); // the limit is 0
    const std::vector<std::string> log = log_before_record(o.out);
    ASSERT_GE(log.size(), 40u);
    const std::vector<std::string> last = last_of(log, 32);
    EXPECT_EQ(after_header(last.back()), "flighttest,140,\"log_lines\") line 40");

    for (const std::string *text : {&o.err, &o.out}) {
        const Record r = record_in(*text);
        ASSERT_TRUE(r.found) << *text;
        EXPECT_EQ(r.signal, "SIG1_SIGSEGV(29:11)");
        EXPECT_TRUE(
            std::regex_match(r.details, std::regex(R"(, address 0x0, thread 1 \(tid \d+\))")))
            << r.details;
        EXPECT_EQ(r.lines, last);
    }
}

// A synchronous signal nobody handles (the fault frames leave SIGBUS to the
// host) ends the process at once rather than faulting again for ever.
TEST(Flight, ABusErrorWithoutAHandlerEndsTheProcess) {
    const Outcome o = InChild([] {
        start_signals();
        char name[] = "/tmp/wxrsigbusXXXXXX";
        const int fd = mkstemp(name);
        unlink(name);
        SIG_CHECK(fd >= 0 && ftruncate(fd, 4096) == 0);
        auto *page =
            static_cast<volatile char *>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
        SIG_CHECK(page != MAP_FAILED && ftruncate(fd, 0) == 0);
        (void)page[0];
    });
    ASSERT_TRUE(o.killed_by(SIGBUS)) << o.describe();
    const Record r = record_in(o.err);
    ASSERT_TRUE(r.found) << o.err;
    EXPECT_EQ(r.signal, "SIG1_SIGBUS(5:7)");
    EXPECT_TRUE(std::regex_match(r.details, std::regex(R"(, address 0x[0-9A-F]+, tid \d+)")))
        << r.details;
}

// Dump signals sent by another process, and abort.
TEST(Flight, DumpSignalsLeaveARecordToo) {
    const Outcome quit = InChild([] {
        start_signals();
        log_lines(1);
        kill(getpid(), SIGQUIT);
    });
    ASSERT_TRUE(quit.killed_by(SIGQUIT)) << quit.describe();
    const Record q = record_in(quit.err);
    ASSERT_TRUE(q.found) << quit.err;
    EXPECT_EQ(q.signal, "SIG1_SIGQUIT(26:3)");
    EXPECT_TRUE(std::regex_match(q.details, std::regex(R"(, sent by process \d+, tid \d+)")))
        << q.details;
    EXPECT_EQ(q.lines, last_of(log_before_record(quit.out), 32));
    ASSERT_FALSE(q.lines.empty());
    EXPECT_EQ(after_header(q.lines.back()), "flighttest,101,\"log_lines\") line 1");

    const Outcome aborted = InChild([] {
        PFM1_Thread();
        std::abort();
    });
    ASSERT_TRUE(aborted.killed_by(SIGABRT)) << aborted.describe();
    EXPECT_EQ(record_in(aborted.err).signal, "SIG1_SIGABRT(1:6)") << aborted.err;
}

TEST(Flight, TheRecordCanBeSwitchedOff) {
    const Outcome o = InChild(
        [] {
            start_signals();
            log_lines(3);
            store_through_null();
        },
        {{{"WXR_SIG1", "-flightoff"}}});
    ASSERT_TRUE(o.killed_by(SIGSEGV)) << o.describe();
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(record_in(o.out).found);
}

// The recorder takes no lock: another thread holding the log lock (as a
// thread writing a record does) does not hold it up.
TEST(Flight, NoLockHoldsTheRecordUp) {
    const Outcome o = InChild([] {
        start_signals();
        log_lines(2);
        static std::atomic<int> holding{0};
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void *) -> void * {
                BSS1_GetLock(&WXRRA_Resolve("flighttest", __LINE__)->log_lock);
                holding = 1;
                pause();
                return nullptr;
            },
            nullptr);
        while (!holding)
            usleep(500);
        store_through_null();
    });
    ASSERT_TRUE(o.killed_by(SIGSEGV)) << o.describe();
    const Record r = record_in(o.err);
    ASSERT_TRUE(r.found) << o.err;
    EXPECT_EQ(after_header(r.lines.back()), "flighttest,102,\"log_lines\") line 2");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// With the limit raised (the basic services raise it at start-up), the
// signal's default action writes the core file after the record.
TEST(Flight, TheCoreFileIsStillWritten) {
    if (sanitized) GTEST_SKIP() << "no core files of sanitized processes";
    std::string pattern;
    std::getline(std::ifstream("/proc/sys/kernel/core_pattern"), pattern);
    char dir[] = "/tmp/wxrcoreXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Options options;
    options.cores = Cores::allowed;
    options.directory = dir;
    const Outcome o = InChild(
        [] {
            start_signals();
            struct rlimit limit {};
            getrlimit(RLIMIT_CORE, &limit);
            std::fprintf(stderr, "limit %s\n", limit.rlim_cur == 0 ? "0" : "some");
            std::fflush(stderr);
            store_through_null();
        },
        options);
    const bool limited = o.err.rfind("limit 0\n", 0) == 0;
    ASSERT_TRUE(o.killed_by(SIGSEGV)) << o.describe();
    EXPECT_TRUE(record_in(o.err).found) << o.err;
    bool file = false;
    if (DIR *d = opendir(dir)) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("core", 0) == 0) {
                file = true;
                unlink((std::string(dir) + "/" + name).c_str());
            }
        }
        closedir(d);
    }
    rmdir(dir);
    if (limited) GTEST_SKIP() << "this machine allows no core files";
    EXPECT_TRUE(o.core()) << o.describe();
    // Where the pattern names a file in the working directory.
    if (!pattern.empty() && pattern[0] != '|' && pattern[0] != '/') {
        EXPECT_TRUE(file) << pattern;
    }
}

} // namespace
