// SPDX-License-Identifier: Apache-2.0
// Threads asking at once for storage under one name all get the same block,
// and exactly one of them is told that it is the first.
#include "anc1.h"
#include "stc1.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(AnchorConcurrency, OneBlockAndOneFirstRequester) {
    constexpr int threads = 16, rounds = 50;
    for (int r = 0; r < rounds; ++r) {
        const std::string text = "shared-" + std::to_string(r);
        const ANC1_name_t name{text.data(), 0, static_cast<int16_t>(text.size())};
        std::atomic<int> first{0}, failed{0};
        std::vector<void *> seen(threads);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                uint32_t reason;
                const uint32_t status = ANC1_LocateCreateAnchor(name, 64, &seen[t], &reason);
                if (status == STC1_Warning)
                    ++first;
                else if (status != STC1_Success)
                    ++failed;
            });
        for (std::thread &t : pool)
            t.join();
        EXPECT_EQ(first.load(), 1);
        EXPECT_EQ(failed.load(), 0);
        for (int t = 1; t < threads; ++t)
            EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(ANC1_ForgetAnchorAddress(name, nullptr), STC1_Success);
    }
}

} // namespace
