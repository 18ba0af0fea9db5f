// SPDX-License-Identifier: Apache-2.0
// The environment store from many threads: lookups, evaluations and
// assignments interleave, new names make the store's index grow, and every
// value pointer handed out keeps its text.
#include <gtest/gtest.h>

#include "bss1.h"

#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int threads = 16;
constexpr int rounds = 400;

struct kept {
    const char *pointer;
    std::string text;
};

struct worker_t {
    int id;
    std::vector<kept> seen;
    int wrong = 0;
};

void *work(void *argument) {
    auto *w = static_cast<worker_t *>(argument);
    const std::string own = "WXRT_T" + std::to_string(w->id);
    for (int i = 0; i < rounds; ++i) {
        const std::string value = std::to_string(w->id) + ":" + std::to_string(i);
        BSS1_SetEnv("WXRT_SHARED", UINT64_MAX, value.c_str(), UINT64_MAX);
        BSS1_SetEnv(own.c_str(), UINT64_MAX, value.c_str(), UINT64_MAX);
        const char *mine = BSS1_LocateEnv(own.c_str());
        if (mine == nullptr || value != mine) ++w->wrong;
        // A new name each round: the store's index grows while others read.
        const std::string fresh = own + "_" + std::to_string(i);
        BSS1_SetEnv(fresh.c_str(), UINT64_MAX, value.c_str(), UINT64_MAX);
        const char *found = BSS1_LocateEnv(fresh.c_str());
        if (found == nullptr || value != found) ++w->wrong;
        for (const char *name : {"WXRT_SHARED", "WXRT_REF", own.c_str()}) {
            if (const char *p = BSS1_LocateEnv(name)) w->seen.push_back({p, p});
        }
        // The text belongs to the process environment: process storage, never freed.
        auto *line = static_cast<char *>(BSS1_ProcessStg(32, BSS1_STG_UNALIGNED));
        std::snprintf(line, 32, "WXRT_PUT%d=%d", w->id % 4, i);
        if (BSS1_PutEnv(line) != 0) ++w->wrong;
        BSS1_Info(BSS1_INFO_SYSSVCPT, nullptr, 0);
    }
    return nullptr;
}

TEST(EnvConcurrency, ReadersAndWritersKeepEarlierTexts) {
    BSS1_SetEnv("WXR_VARPREFIX", UINT64_MAX, "&", UINT64_MAX);
    BSS1_SetEnv("WXRT_REF", UINT64_MAX, "<&WXRT_SHARED|&WXRT_T0>", UINT64_MAX);
    std::vector<worker_t> workers(threads);
    std::vector<pthread_t> ids(threads);
    for (int i = 0; i < threads; ++i) {
        workers[i].id = i;
        ASSERT_EQ(pthread_create(&ids[i], nullptr, work, &workers[i]), 0);
    }
    for (pthread_t id : ids)
        pthread_join(id, nullptr);
    size_t checked = 0;
    for (const worker_t &w : workers) {
        EXPECT_EQ(w.wrong, 0) << w.id;
        for (const kept &k : w.seen) {
            ASSERT_EQ(std::strcmp(k.pointer, k.text.c_str()), 0);
            ++checked;
        }
    }
    EXPECT_EQ(checked, static_cast<size_t>(threads) * rounds * 3);
    const char *ref = BSS1_LocateEnv("WXRT_REF");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref[0], '<');
}

} // namespace
