// SPDX-License-Identifier: Apache-2.0
// The default stream shared by many threads: each call's output stays whole.
#include <gtest/gtest.h>

#include "bss1.h"
#include "child.h"

#include <pthread.h>

#include <set>
#include <sstream>
#include <string>

namespace {

constexpr int threads = 8;
constexpr int lines = 200;

// The thread number travels in the pointer value itself, so the threads share no argument storage.
void *print_lines(void *argument) {
    const int64_t t = reinterpret_cast<intptr_t>(argument);
    for (int i = 0; i < lines; ++i) {
        BSS1_PrintFormat(nullptr, "thread %ld line %d %s\n", t, i, "of the shared stream");
        // Flushes at i = 0, 50, 100 and 150 make deliveries happen while other threads print. Each
        // call here ends its line, so a flush should find no partial line to cut.
        if (i % 50 == 0) BSS1_FlushFormat(nullptr);
    }
    return nullptr;
}

TEST(DefaultStreamConcurrency, CallsFromManyThreadsStayWhole) {
    const auto result = wxr_test::RunInChild([] {
        pthread_t ids[threads];
        for (int t = 0; t < threads; ++t)
            pthread_create(&ids[t], nullptr, print_lines, reinterpret_cast<void *>(intptr_t{t}));
        for (pthread_t id : ids)
            pthread_join(id, nullptr);
    });
    ASSERT_EQ(result.exit_code, 0);
    std::set<std::string> expected;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < lines; ++i)
            expected.insert("thread " + std::to_string(t) + " line " + std::to_string(i) +
                            " of the shared stream");
    std::istringstream in(result.output);
    std::set<std::string> seen;
    std::string line;
    // The order between threads is free, so lines are matched against a set: a torn or mixed line
    // fails the lookup, and a lost one leaves seen below 8 * 200 = 1600.
    while (std::getline(in, line)) {
        EXPECT_TRUE(expected.count(line)) << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), expected.size());
}

} // namespace
