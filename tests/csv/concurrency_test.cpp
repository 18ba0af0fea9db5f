// SPDX-License-Identifier: Apache-2.0
// Eight threads at once loading, looking up, linking and unloading real
// modules, among them one that uses the loader from its constructor and
// destructor and one that does not load: no deadlock, no module initialised
// twice without being unloaded in between, nothing left at the end.
#include <gtest/gtest.h>

#include "support.h"

#include "csv1.h"

#include <atomic>
#include <barrier>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using csv_test::Mapped;
using csv_test::ModuleFile;
using csv_test::TakeEvents;
using Texts = std::vector<std::string>;

// The barrier below is built with this number too; if it were larger than the number of workers,
// they would wait there for ever.
constexpr int threads = 8;

// Fits only entries that take nothing and return int, and only while the caller still holds a load
// of the module.
int call(void *entry) {
    return reinterpret_cast<int (*)()>(entry)();
}

// Returns only when every worker has been joined, so the bodies may capture the test's locals by
// reference, and the checks that follow see all results.
void run(const std::function<void(int)> &body) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(body, t);
    for (std::thread &w : workers)
        w.join();
}

// Every event of `module` comes in whole cycles: constructor, wxrcs99,
// destructor.
void expect_cycles(const Texts &events, const std::string &module, int *cycles) {
    // The step variable is the index of the event that must come next, and it wraps to 0 after the
    // destructor.
    static const char *const steps[] = {" constructor", " wxrcs99", " destructor"};
    int step = 0;
    *cycles = 0;
    for (const std::string &e : events) {
        // The blank is part of the compared prefix, so a module whose name merely begins the same
        // way does not match. Link events are left out because they may fall anywhere between
        // wxrcs99 and the destructor.
        if (e.compare(0, module.size() + 1, module + " ") != 0 || e == module + " link") continue;
        // ASSERT_EQ returns from the function it stands in and needs that to be void, which is why
        // the count goes out through a pointer.
        ASSERT_EQ(e, module + steps[step]) << "after " << *cycles << " cycles";
        step = (step + 1) % 3;
        if (step == 0) ++*cycles;
    }
    // Anything but 0 means that the record stops inside a cycle: constructor and wxrcs99 without a
    // destructor leave 2, a module that was never closed.
    EXPECT_EQ(step, 0);
}

TEST(CsvConcurrency, LoadLookUpAndUnloadFromEightThreads) {
    std::atomic<int> failures{0};
    run([&](int) {
        for (int i = 0; i < 200; ++i) {
            uint32_t handle = 0;
            void *value = nullptr, *ready = nullptr;
            // The chain stops at its first failure and then keeps its load, so an early failure
            // also shows in the mapping check below.
            if (CSV1_Load(&handle, "csvtm_probe") != STC1_Success ||
                CSV1_Entry(handle, "probe_value", &value) != STC1_Success || call(value) != 42 ||
                CSV1_Entry(handle, "probe_ready", &ready) != STC1_Success || call(ready) != 1 ||
                CSV1_Unload(handle) != STC1_Success)
                ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(Mapped(ModuleFile("csvtm_probe")));
    EXPECT_EQ(csv_test::Blocks(), Texts{});
    int cycles = 0;
    expect_cycles(TakeEvents(), "probe", &cycles);
    // The number of cycles depends on how the threads overlap: 1 if some load is held throughout,
    // up to 1600 if each of the 8 * 200 loads stands alone.
    EXPECT_GE(cycles, 1);
}

// The initialisation entry takes a while: every load waits for it.
TEST(CsvConcurrency, LoadsWaitForTheInitialisation) {
    std::barrier all(threads);
    std::atomic<int> failures{0};
    run([&](int) {
        // The first meeting makes the loads start together.
        all.arrive_and_wait();
        uint32_t handle = 0;
        void *ready = nullptr;
        if (CSV1_Load(&handle, "csvtm_slow") != STC1_Success ||
            CSV1_Entry(handle, "probe_ready", &ready) != STC1_Success || call(ready) != 1)
            ++failures;
        // No thread unloads before all have loaded, so exactly one cycle is expected below. A
        // thread that failed must arrive as well, or the others would hang; that is why failures
        // are only counted.
        all.arrive_and_wait();
        if (CSV1_Unload(handle) != STC1_Success) ++failures;
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(TakeEvents(), (Texts{"slow constructor", "slow wxrcs99", "slow destructor"}));
    EXPECT_FALSE(Mapped(ModuleFile("csvtm_slow")));
}

TEST(CsvConcurrency, ModulesUsingTheLoaderAndCommandsFromEightThreads) {
    csv_test::State(); // the csv1 command is registered when the loader is first used
    // One counter for each case, so that a failure names the kind of work that went wrong.
    std::atomic<int> failures[4] = {};
    run([&](int t) {
        csv_test::Console console;
        for (int i = 0; i < 40; ++i) {
            uint32_t handle = 0;
            void *entry = nullptr;
            // In every round two threads work on each case, thread 0 and thread 4 on case 0 at
            // first, and over 40 rounds a thread does each case ten times.
            const int c = (t + i) % 4;
            switch (c) {
            case 0:
                if (CSV1_Load(&handle, "csvtm_ctor") != STC1_Success ||
                    CSV1_Entry(handle, "ctor_entry", &entry) != STC1_Success || call(entry) != 7 ||
                    CSV1_Unload(handle) != STC1_Success)
                    ++failures[c];
                break;
            case 1:
                if (CSV1_Load(&handle, "csvtm_broken") != STC1_BadObject) ++failures[c];
                break;
            case 2:
                // Only the beginning is compared, as the rest of the message holds an address that
                // changes with each load.
                if (console.Run("csv1 link csvtm_probe probe_link")
                        .rfind("Link csvtm_probe.probe_link successful", 0) != 0)
                    ++failures[c];
                break;
            case 3:
                // What is listed depends on the other threads, so the text is not checked; the
                // point is to walk the lists while they change.
                console.Run("csv1 status");
                if (CSV1_Load(&handle, "csvtm_slow") != STC1_Success ||
                    CSV1_Entry(handle, "probe_ready", &entry) != STC1_Success || call(entry) != 1 ||
                    CSV1_Unload(handle) != STC1_Success)
                    ++failures[c];
                break;
            }
        }
    });
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(failures[c].load(), 0) << "case " << c;
    EXPECT_FALSE(Mapped(ModuleFile("csvtm_ctor")));
    EXPECT_FALSE(Mapped(ModuleFile("csvtm_probe")));
    EXPECT_FALSE(Mapped(ModuleFile("csvtm_slow")));
    EXPECT_EQ(csv_test::Blocks(), Texts{});
    // Taking the events empties the record, so they are taken once and checked for both modules.
    const Texts events = TakeEvents();
    int cycles = 0;
    expect_cycles(events, "slow", &cycles);
    expect_cycles(events, "probe", &cycles);
}

} // namespace
