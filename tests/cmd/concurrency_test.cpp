// SPDX-License-Identifier: Apache-2.0
// Scanners built by many threads at once: the default class table is made
// exactly once, by whichever thread comes first, and every scanner gets the
// whole table.
#include <gtest/gtest.h>

#include "cmd/internal.h"
#include "support.h"

#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Concurrency, FirstScannersOfManyThreadsShareOneDefaultTable) {
    constexpr int threads = 8;
    pthread_barrier_t barrier;
    pthread_barrier_init(&barrier, nullptr, threads);
    std::atomic<int> good{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&] {
            pthread_barrier_wait(&barrier);
            uint32_t rc = 0;
            LEX1_list_t *root = lex1_test::Build("a b=c (d 'e f') x:y", &rc);
            if (rc == LEX1_Success && lex1_test::Render(root) == "a b=[c] (d e f) x=[y]")
                good.fetch_add(1);
            LEX1_FreeArgList(root);
        });
    }
    for (auto &t : pool)
        t.join();
    pthread_barrier_destroy(&barrier);
    EXPECT_EQ(good.load(), threads);
    EXPECT_EQ(WXRLX_Pab()->flags, WXRLX_PAB_BUILT);
}

} // namespace
