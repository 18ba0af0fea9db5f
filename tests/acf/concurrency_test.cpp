// SPDX-License-Identifier: Apache-2.0
// Logins from several threads at once, each with its own run of the
// checking program: every answer is the one its items call for, and every
// login made is ended by its own logout.
#include "acf1.h"

#include "child.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifndef WXR_CHECKER
#error "WXR_CHECKER names the checking program"
#endif

namespace {

// Runs eight threads of four logins each inside a child process, against a users file with one
// account made beforehand. The threads mix right and wrong passwords and count unexpected answers;
// the child prints the sum, and the parent judges by that text and the child's signal.
TEST(LoginConcurrency, ThreadsLogInAtOnce) {
    char templ[] = "/tmp/wxr-acf-threads-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string users = std::string(templ) + "/users";
    ASSERT_EQ(std::system(
                  ("printf 'right\\n' | '" WXR_CHECKER "' --hash alice > '" + users + "'").c_str()),
              0);
    const wxr_test::ChildResult r = wxr_test::RunInChild([&] {
        // Set before any thread starts, because changing the environment while other threads read
        // it is a data race.
        setenv("WXR_ACF1_PROGRAM", WXR_CHECKER, 1);
        setenv("WXR_ACF1_USERS", users.c_str(), 1);
        constexpr int threads = 8, attempts = 4;
        // One slot per thread, so the counts need no lock; they are summed only after each join.
        std::vector<int> wrong_answers(threads, 0);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([t, &wrong_answers] {
                for (int i = 0; i < attempts; ++i) {
                    // Neighbouring threads alternate: thread 0 starts right, thread 1 wrong. Each
                    // round has four of either kind, 16 and 16 overall.
                    const bool right = (t + i) % 2 == 0;
                    ACF1_item_t items[] = {
                        {ACF1_USER, "alice", ACF1_TERMINATED},
                        {ACF1_PASSWORD, right ? "right" : "wrong", ACF1_TERMINATED}};
                    uint32_t handle = 0;
                    const uint32_t rc = ACF1_Login(&handle, 2, items);
                    if (rc != (right ? ACF1_Accepted : ACF1_Refused)) ++wrong_answers[t];
                    if (rc == ACF1_Accepted && ACF1_Logout(handle) != 0) ++wrong_answers[t];
                }
            });
        int wrong = 0;
        for (int t = 0; t < threads; ++t) {
            pool[t].join();
            wrong += wrong_answers[t];
        }
        std::printf("wrong=%d\n", wrong);
    });
    // Removed before the expectations, so a failed one leaves no directory behind.
    std::system(("rm -rf '" + std::string(templ) + "'").c_str());
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.output, "wrong=0\n");
}

} // namespace
