// SPDX-License-Identifier: Apache-2.0
// Lines from many threads: two threads on one console each get their whole
// answers, threads on consoles of their own meet only in the registry, and a
// command unregistered while lines run it is either run whole or not found.
#include <gtest/gtest.h>

#include "registry_support.h"

#include <pthread.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using crf_test::Commands;
using crf_test::Console;

TEST(RegistryConcurrency, TwoThreadsOnOneConsoleEachGetWholeAnswers) {
    Commands();
    Console console;
    constexpr int rounds = 100, per_line = 30;
    std::vector<std::thread> pool;
    for (const char *tag : {"left", "right"})
        pool.emplace_back([&, tag] {
            const std::string line =
                std::string("rtest lines ") + tag + " " + std::to_string(per_line);
            for (int i = 0; i < rounds; ++i)
                console.Execute(line);
        });
    for (auto &t : pool)
        t.join();
    // Every answer is one run of 30 lines of one tag, numbered in order.
    std::istringstream out(console.Fetch());
    std::string tag, expected_tag;
    int number = 0, answers = 0, expected = 0;
    while (out >> tag >> number) {
        if (expected == 0) {
            expected_tag = tag;
            ++answers;
        }
        ASSERT_EQ(tag, expected_tag);
        ASSERT_EQ(number, expected);
        expected = (expected + 1) % per_line;
    }
    EXPECT_EQ(answers, 2 * rounds);
    EXPECT_EQ(expected, 0);
}

TEST(RegistryConcurrency, ThreadsOnTheirOwnConsolesWhileCommandsComeAndGo) {
    Commands();
    constexpr int threads = 8;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread registrar([&] {
        for (int i = 0; !done.load(); ++i) {
            uint32_t m = 0;
            const std::string name = "rcome" + std::to_string(i % 4);
            if (CRF1_Register(&m, crf_test::whole, nullptr, name.c_str(), 0, "x", 0) == 0)
                CRF1_Unregister(m);
        }
    });
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            Console console;
            const std::string tag = "t" + std::to_string(t);
            for (int i = 0; i < 300; ++i) {
                if (console.Run("rtest echo " + tag) != "echo: " + tag + "\n") ++wrong;
                const std::string out = console.Run("rcome" + std::to_string(i % 4) + " x");
                if (out != "rhandler: x subcommand=NULL\n" &&
                    out != "Command rcome" + std::to_string(i % 4) + " not found\n")
                    ++wrong;
            }
        });
    for (auto &t : pool)
        t.join();
    done.store(true);
    registrar.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
