// SPDX-License-Identifier: Apache-2.0
// Races on first use: lock records, descriptors, once slots, thread numbers.
#include <gtest/gtest.h>

#include "bss1.h"
#include "runtime/internal.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

template <typename F> void on_threads(int n, F f) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < n)
                std::this_thread::yield();
            f(i);
        });
    for (auto &t : threads)
        t.join();
}

TEST(Concurrency, ZeroLockTakenByManyThreadsAtOnce) {
    static BSS1_lock_t lock; // zero bytes, never initialised
    static long counter = 0;
    on_threads(16, [](int) {
        for (int i = 0; i < 2000; ++i) {
            BSS1_GetLock(&lock);
            ++counter;
            BSS1_ReleaseLock(&lock);
        }
    });
    EXPECT_EQ(counter, 16 * 2000);
}

std::atomic<int> constructions{0};
void construct_slowly(void *state) {
    constructions.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    *static_cast<int *>(state) = 1;
}

TEST(Concurrency, SixtyFourThreadsResolveOneFreshDescriptor) {
    static BSS1_descriptor_t d_BSS1__P =
        BSS1_DESCRIPTOR_INIT(sizeof(int), construct_slowly, nullptr);
    void *seen[64];
    on_threads(64, [&](int i) {
        seen[i] = BSS1_RESOLVE(d_BSS1__P, "wxrtest");
        EXPECT_EQ(*static_cast<int *>(seen[i]), 1) << "only constructed state is handed out";
    });
    EXPECT_EQ(constructions.load(), 1);
    for (void *p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(wxrss_usd()->in_progress, 0u);
}

// Many slots completing and their entries being reused while other threads
// still wait: every function runs once and nobody waits for ever.
TEST(Concurrency, EntriesReusedWhileOthersWait) {
    constexpr int slots = 400;
    static int32_t once[slots];
    static std::atomic<int> runs[slots];
    on_threads(12, [](int t) {
        for (int k = 0; k < slots; ++k) {
            const int i = (k * 7 + t * 13) % slots;
            BSS1_InitializeOnce(
                &once[i],
                [](void *arg) {
                    static_cast<std::atomic<int> *>(arg)->fetch_add(1);
                    std::this_thread::yield();
                },
                &runs[i], "wxrtest", __LINE__);
            EXPECT_LT(__atomic_load_n(&once[i], __ATOMIC_ACQUIRE), 0);
        }
    });
    for (auto &r : runs)
        EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(wxrss_usd()->in_progress, 0u);
}

// Nested constructors on several threads at once: each takes its own entries.
BSS1_descriptor_t inner[8];
BSS1_descriptor_t outer[8];
TEST(Concurrency, NestedConstructorsOnManyThreads) {
    for (int i = 0; i < 8; ++i) {
        inner[i] = BSS1_DESCRIPTOR_INIT(sizeof(int), construct_slowly, nullptr);
        outer[i] = BSS1_DESCRIPTOR_INIT(sizeof(void *), nullptr, nullptr);
    }
    for (int i = 0; i < 8; ++i)
        outer[i].constructor = [](void *state) {
            for (auto &d : inner)
                *static_cast<void **>(state) = BSS1_RESOLVE(d, "wxrtest");
        };
    constructions = 0;
    on_threads(16, [](int t) {
        for (int k = 0; k < 8; ++k)
            BSS1_RESOLVE(outer[(k + t) % 8], "wxrtest");
    });
    EXPECT_EQ(constructions.load(), 8);
}

// Once-lock entries are reused by whatever slot comes next, so two nestings
// can take the same two entries in both orders: here the outer slot of the
// second nesting gets the entry that the inner slot of the first had, and
// the other way round. No lock is held across a constructor, so there is no
// order between entries for a lock-order checker to find reversed.
struct nesting_t {
    BSS1_descriptor_t outer_BSS1__P, inner_BSS1__P;
    int32_t outer_entry, inner_entry; // the once slots' values while in progress
};
nesting_t nestings[2];
BSS1_descriptor_t holder_BSS1__P;
std::atomic<bool> holder_running{false}, holder_may_end{false}, holder_done{false};

template <int N> void construct_inner(void *) {
    nestings[N].inner_entry = __atomic_load_n(&nestings[N].inner_BSS1__P.once, __ATOMIC_RELAXED);
}
template <int N> void construct_outer(void *) {
    nesting_t &n = nestings[N];
    n.outer_entry = __atomic_load_n(&n.outer_BSS1__P.once, __ATOMIC_RELAXED);
    if (N == 1) {
        // The holder's entry goes back to the free list now, for the inner slot.
        holder_may_end = true;
        while (!holder_done)
            std::this_thread::yield();
    }
    BSS1_ResolveProcess(&n.inner_BSS1__P, "wxrtest", __LINE__);
}

TEST(Concurrency, NestedInitialisationsTakeEntriesInBothOrders) {
    nestings[0] = {BSS1_DESCRIPTOR_INIT(8, construct_outer<0>, nullptr),
                   BSS1_DESCRIPTOR_INIT(8, construct_inner<0>, nullptr), 0, 0};
    nestings[1] = {BSS1_DESCRIPTOR_INIT(8, construct_outer<1>, nullptr),
                   BSS1_DESCRIPTOR_INIT(8, construct_inner<1>, nullptr), 0, 0};
    holder_BSS1__P = BSS1_DESCRIPTOR_INIT(
        8,
        [](void *) {
            holder_running = true;
            while (!holder_may_end)
                std::this_thread::yield();
        },
        nullptr);

    // Entries are handed out last freed, first reused: after the first
    // nesting its outer entry is on top of the free list, its inner one next.
    BSS1_ResolveProcess(&nestings[0].outer_BSS1__P, "wxrtest", __LINE__);
    std::thread holder([] {
        BSS1_ResolveProcess(&holder_BSS1__P, "wxrtest", __LINE__); // takes the outer entry
        holder_done = true;
    });
    while (!holder_running)
        std::this_thread::yield();
    BSS1_ResolveProcess(&nestings[1].outer_BSS1__P, "wxrtest", __LINE__);
    holder.join();

    EXPECT_GT(nestings[0].outer_entry, 0);
    EXPECT_NE(nestings[0].outer_entry, nestings[0].inner_entry);
    EXPECT_EQ(nestings[1].outer_entry, nestings[0].inner_entry);
    EXPECT_EQ(nestings[1].inner_entry, nestings[0].outer_entry);
    EXPECT_EQ(wxrss_usd()->in_progress, 0u);
}

TEST(Concurrency, ThreadNumbersAreUniqueAndStable) {
    std::vector<uint64_t> ids(32);
    on_threads(32, [&](int i) {
        ids[i] = BSS1_ThreadID();
        EXPECT_EQ(BSS1_ThreadID(), ids[i]);
    });
    std::set<uint64_t> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size());
    EXPECT_EQ(distinct.count(0), 0u);
}

TEST(Concurrency, ThreadSlotsAssignedOnceUnderRaces) {
    static BSS1_descriptor_t d_BSS1__T = BSS1_DESCRIPTOR_INIT(sizeof(int), nullptr, nullptr);
    on_threads(16, [](int i) {
        auto *mine = static_cast<int *>(BSS1_ResolveThread(&d_BSS1__T, "wxrtest", __LINE__));
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(*mine, 0);
        *mine = i;
        EXPECT_EQ(BSS1_ResolveThread(&d_BSS1__T, "wxrtest", __LINE__), mine);
    });
    EXPECT_NE(d_BSS1__T.resolved.slot, 0u);
}

TEST(Concurrency, ProcessStorageFromManyThreads) {
    on_threads(8, [](int t) {
        std::vector<unsigned char *> mine;
        for (int i = 0; i < 2000; ++i) {
            auto *p = static_cast<unsigned char *>(BSS1_ProcessStg(1 + (i * 37 + t) % 200, i & 1));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p[0], 0);
            p[0] = static_cast<unsigned char>(t + 1);
            mine.push_back(p);
        }
        for (auto *p : mine)
            EXPECT_EQ(p[0], t + 1);
    });
}

} // namespace
