// SPDX-License-Identifier: Apache-2.0
// The log file set under load: 8 threads write numbered records of mixed
// lengths through a set of 5 files of 1 MB for many rotations. Afterwards
// every record still in the set is there once, whole, and in its thread's
// order, each thread's records run without a gap up to its last one, no
// file is larger than its limit, and the inventory lists the set newest
// first. WXR_SOAK_ROTATIONS sets how many times the set turns over (its
// files are filled; default 2).
#include "logset.h"

#include <barrier>
#include <map>
#include <regex>
#include <thread>
#include <vector>

using namespace ras_test;

RAS1_UNIT("wxrtsoa", "1.0", "TEST", RAS1_APPLICATION, nullptr);

namespace {

constexpr int threads = 8;
constexpr int files = 5;
constexpr uint64_t limit = 1048576;
// Lengths of the records' texts: short, longer than a segment (127 bytes),
// several segments long (each record fits one buffer of its stream).
constexpr size_t lengths[] = {12, 150, 420, 600};

// The text of record `n` of thread `t`.
std::string record_text(int t, long n) {
    std::string text = "T" + std::to_string(t) + " N" + std::to_string(n) + " ";
    text.append(lengths[static_cast<size_t>(n) % 4], static_cast<char>('a' + (n + t) % 26));
    return text;
}

TEST(Soak, RecordsThroughARotatingSet) {
    const char *setting = std::getenv("WXR_SOAK_ROTATIONS");
    const long rotations = setting != nullptr ? std::max(1L, std::atol(setting)) : 2;
    const uint64_t average = (12 + 150 + 420 + 600) / 4 + 60;
    const long per_thread = static_cast<long>(rotations * files * limit / average / threads) + 1;

    {
        RAS1_ENTRY(e, "settle", 0);
        settle(&e);
    }
    TempDir dir;
    ASSERT_EQ(configure(dir.path() + "/s-.log count=5 limit=1 inventory=" + dir.path() +
                        "/s.inv maxfiles=5")
                  .status,
              STC1_Success);

    // The threads meet every 64 records, so that none runs ahead by more
    // than the set holds: every thread's last records are in it at the end.
    std::barrier meet(threads);
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t, per_thread, &meet] {
            RAS1_ENTRY(e, "writer", RAS1_PUBLIC);
            for (long n = 0; n < per_thread; ++n) {
                RAS1_Printf(&e, 1, "%s\n", record_text(t, n).c_str());
                if (n % 64 == 63) meet.arrive_and_wait();
            }
        });
    for (std::thread &w : writers)
        w.join();

    const SetState s = set_state();
    EXPECT_EQ(bytes_lost(), 0u);
    // The inventory: the five names, newest first, from the current one
    // backwards through the set.
    std::vector<std::string> order;
    size_t at =
        static_cast<size_t>(std::find(s.names.begin(), s.names.end(), s.current) - s.names.begin());
    for (int i = 0; i < files; ++i) {
        order.push_back(s.names[at]);
        at = (at + files - 1) % files;
    }
    EXPECT_EQ(split_lines(read_file(dir / "s.inv")), order);

    // Every file within its limit, its lines records (the last one's end is
    // the switch message), read from the oldest file to the newest.
    std::vector<long> next(threads, -1); // each thread's next record; -1: none seen yet
    long found = 0;
    const std::regex record(R"(^wxrtsoa,\d+,"writer"\) T(\d+) N(\d+) .*$)");
    for (auto name = order.rbegin(); name != order.rend(); ++name) {
        const std::string log = read_file(*name);
        EXPECT_LE(log.size(), limit) << *name;
        std::vector<std::string> lines = split_lines(log);
        if (*name != s.current) {
            ASSERT_GE(lines.size(), 3u);
            const std::string to = lines.back();
            EXPECT_EQ(to.rfind("****** switching log to ", 0), 0u) << *name;
            EXPECT_EQ(lines[lines.size() - 2], "") << *name;
            EXPECT_EQ(lines[lines.size() - 3], "") << *name;
            lines.resize(lines.size() - 3);
        }
        for (const std::string &line : lines) {
            const std::string rest = after_header(line);
            std::smatch m;
            ASSERT_TRUE(std::regex_match(rest, m, record)) << line.substr(0, 80);
            const int t = std::stoi(m[1].str());
            const long n = std::stol(m[2].str());
            ASSERT_TRUE(t >= 0 && t < threads) << line.substr(0, 80);
            EXPECT_EQ(rest.substr(rest.find(") ") + 2), record_text(t, n)) << line.substr(0, 80);
            // Once a thread's records begin, they follow one another.
            if (next[t] >= 0) {
                EXPECT_EQ(n, next[t]) << "thread " << t;
            }
            next[t] = n + 1;
            ++found;
        }
    }
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(next[t], per_thread) << "thread " << t;
    // The set was turned over: most records are gone, the newest are there.
    EXPECT_GT(found, static_cast<long>((files - 1) * limit / 700));
    std::printf("%ld records of %ld in the set\n", found, per_thread * threads);
}

} // namespace
