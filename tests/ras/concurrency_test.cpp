// SPDX-License-Identifier: Apache-2.0
// Trace points and records under threads: a setting that changes while an
// entry synchronises, entries synchronised by many threads while the
// setting changes, and whole records from 16 threads with lines longer than
// a segment and than a stream's buffer, and records that are on the file
// when their call returns while other threads write theirs.
#include "logset.h"

#include <fcntl.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace ras_test;

RAS1_UNIT("wxrtcon", "1.0", "TEST", RAS1_APPLICATION, nullptr);

namespace {

class Concurrency : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        RAS1_ENTRY(e, "settle", 0);
        settle(&e);
    }
    void SetUp() override { reset_classes(); }
    void TearDown() override { reset_classes(); }
};

std::atomic<bool> second_change{false};

// Applies the second half of a setting from inside the first record that a
// synchronisation writes (its "compiled" record), that is after the flags
// were computed and before RAS1_Sync returns.
void change_while_syncing(void *, BSS1_format_t *) {
    if (second_change.exchange(false)) RAS1_InterpretString("(unit=wxrtcon FLOW)", 19);
}

TEST_F(Concurrency, ChangeDuringSyncLeavesTheEntryUnsynchronised) {
    LogFile log;
    static bool registered = false;
    if (!registered) RAS1_RegisterEnvironment(nullptr, change_while_syncing);
    registered = true;
    RAS1_ENTRY(e, "two_changes", RAS1_PUBLIC);
    RAS1_SetClass(nullptr, RAS1_DETAIL);
    second_change = true;
    // Computed for the first change only: the default class DETAIL.
    EXPECT_EQ(RAS1_FLAGS(e), 0xFFFFFE01u | RAS1_ANY);
    EXPECT_FALSE(second_change);
    // The filter made meanwhile applies at the next call: the flags were
    // not cached under the counter that the second change left.
    EXPECT_EQ(RAS1_FLAGS(e), 0xFFFFFE40u | RAS1_ANY);
}

TEST_F(Concurrency, EntriesFollowTheLastSetting) {
    LogFile log;
    constexpr int entries = 64;
    static RAS1_entry_t points[entries];
    static uint32_t init = 1;
    for (int i = 0; i < entries; ++i)
        points[i] = {
            &RAS1__CUB_, i % 2 ? "odd_fn" : "even_fn", i % 2 ? 6 : 7, i, &init, RAS1_PUBLIC, 0, 0,
            {}};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&, t] {
            uint32_t sink = 0;
            while (!stop.load(std::memory_order_relaxed))
                for (int i = t; i < entries; i += 3)
                    sink += RAS1_FLAGS(points[i]);
            EXPECT_NE(sink, 1u); // keeps the loop
        });
    for (int round = 0; round < 300; ++round) {
        RAS1_InterpretString("ERROR (entry=odd FLOW)", 22);
        RAS1_InterpretString("FLOW (entry=even ERROR)", 23);
        RAS1_InterpretString("(entry=odd ANY) (entry=even ANY)", 32);
    }
    RAS1_InterpretString("STATE (entry=odd DETAIL)", 24);
    stop = true;
    for (std::thread &t : readers)
        t.join();
    for (int i = 0; i < entries; ++i)
        EXPECT_EQ(RAS1_FLAGS(points[i]), i % 2 ? 0xFFFFFE01u | RAS1_ANY : 0xFFFFFE10u | RAS1_ANY)
            << i;
}

// Every physical line carries a header, belongs to one record, and the
// records arrive whole: the lines of a record concatenated give its text.
TEST_F(Concurrency, RecordsFromSixteenThreadsStayWhole) {
    constexpr int threads = 16;
    constexpr int records = 40;
    constexpr size_t long_line = 1500; // longer than a stream's buffer
    LogFile log;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            RAS1_ENTRY(e, "writer", RAS1_PUBLIC);
            const std::string payload(long_line, static_cast<char>('A' + t));
            for (int r = 0; r < records; ++r)
                RAS1_Printf(&e, 1, "%c%03d %s\n%c%03d short\n%c%03d %.200s", 'A' + t, r,
                            payload.c_str(), 'A' + t, r, 'A' + t, r, payload.c_str());
        });
    // A reader of the capture ring meanwhile sees whole lines only.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            for (const std::string &slot : captured_lines()) {
                std::smatch m;
                if (!std::regex_match(slot, m, first_header()) &&
                    !std::regex_match(slot, m, further_header()))
                    ADD_FAILURE() << "a captured line without a header: " << slot.substr(0, 40);
            }
        }
    });
    for (std::thread &w : writers)
        w.join();
    done = true;
    reader.join();

    // Texts by record (time and sequence), in the order their lines came.
    std::map<std::string, std::string> texts;
    std::set<std::string> firsts;
    for (const std::string &line : log.lines()) {
        std::smatch m;
        if (std::regex_match(line, m, first_header())) {
            const std::string key = m[1].str() + "." + m[2].str();
            EXPECT_TRUE(firsts.insert(key).second) << "two records share " << key;
            const std::string rest = m[4].str();
            const size_t at = rest.find(") ");
            ASSERT_NE(at, std::string::npos) << line;
            texts[key] += rest.substr(at + 2);
        } else if (std::regex_match(line, m, further_header())) {
            const std::string key = m[1].str() + "." + m[2].str();
            EXPECT_EQ(firsts.count(key), 1u) << line.substr(0, 40);
            texts[key] += "|" + m[3].str();
        } else {
            ADD_FAILURE() << "a line without a header: " << line.substr(0, 60);
        }
    }
    ASSERT_EQ(texts.size(), static_cast<size_t>(threads * records));
    std::set<std::string> seen;
    for (const auto &[key, text] : texts) {
        const char c = text[0];
        const std::string id = text.substr(0, 4);
        seen.insert(id);
        const std::string payload(long_line, c);
        // A cut line may go on after a continuation header ("|"): joined
        // again it is the line as written.
        std::string joined;
        for (char ch : text)
            if (ch != '|') joined += ch;
        EXPECT_EQ(joined, id + " " + payload + id + " short" + id + " " + payload.substr(0, 200))
            << key;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * records));

    // The capture ring: every slot begins with a header and holds the text
    // of one record only.
    for (const std::string &slot : captured_lines()) {
        std::smatch m;
        std::string text;
        if (std::regex_match(slot, m, first_header()))
            text = m[4].str().substr(m[4].str().find(") ") + 2);
        else if (std::regex_match(slot, m, further_header()))
            text = m[3].str();
        else
            ADD_FAILURE() << slot;
        if (text.size() < 2) continue;
        const char c = text[0];
        for (char ch : text.substr(5))
            if (ch != c && !(ch >= '0' && ch <= '9') && ch != ' ' && ch != 's' && ch != 'h' &&
                ch != 'o' && ch != 'r' && ch != 't') {
                ADD_FAILURE() << "mixed slot: " << slot;
                break;
            }
    }
}

// Whichever thread writes it, a record is in the file when its call
// returns: each thread finds its own record there at once.
TEST_F(Concurrency, RecordIsOnTheFileWhenItsCallReturns) {
    constexpr int threads = 8;
    constexpr int records = 300;
    TempDir dir;
    reset_log_set();
    ASSERT_EQ(configure(dir / "c.log").status, STC1_Success);
    const int fd = open((dir / "c.log").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::atomic<int> missing{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            RAS1_ENTRY(e, "writer", RAS1_PUBLIC);
            std::vector<char> since;
            for (int r = 0; r < records; ++r) {
                char text[32];
                std::snprintf(text, sizeof text, "T%d N%d.", t, r);
                // The record lands after what the file held when the call
                // began (nothing is ever cut from it here).
                struct stat before;
                fstat(fd, &before);
                RAS1_Printf(&e, 1, "%s\n", text);
                struct stat after;
                fstat(fd, &after);
                since.resize(static_cast<size_t>(after.st_size - before.st_size));
                const ssize_t n = pread(fd, since.data(), since.size(), before.st_size);
                if (n <= 0 || std::string_view(since.data(), static_cast<size_t>(n)).find(text) ==
                                  std::string_view::npos)
                    ++missing;
            }
        });
    for (std::thread &w : writers)
        w.join();
    close(fd);
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(split_lines(read_file(dir / "c.log")).size(), static_cast<size_t>(threads * records));
    reset_log_set();
}

// A new configuration gets the output while threads keep writing, and every
// record lands whole on one of the files it named.
TEST_F(Concurrency, ConfigurationWhileRecordsArrive) {
    constexpr int threads = 8;
    TempDir dir;
    reset_log_set();
    ASSERT_EQ(configure(dir / "c0.log").status, STC1_Success);
    std::atomic<bool> stop{false};
    std::atomic<long> written{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&] {
            RAS1_ENTRY(e, "writer", RAS1_PUBLIC);
            while (!stop.load(std::memory_order_relaxed)) {
                RAS1_Printf(&e, 1, "busy\n");
                ++written;
            }
        });
    for (int i = 1; i <= 20; ++i) {
        while (written.load() < i * 200)
            std::this_thread::yield();
        ASSERT_EQ(configure(dir / ("c" + std::to_string(i) + ".log")).status, STC1_Success);
    }
    stop = true;
    for (std::thread &w : writers)
        w.join();
    long found = 0;
    for (const std::string &name : listing(dir.path()))
        for (const std::string &line : split_lines(read_file(dir / name)))
            found += after_header(line) == "wxrtcon,1,\"writer\") busy";
    EXPECT_EQ(found, written.load());
    reset_log_set();
}

} // namespace
