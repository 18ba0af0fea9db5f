// SPDX-License-Identifier: Apache-2.0
// Resource handles from many threads: uses outstanding while the resource is
// destroyed, refused uses that give back the last use, and owners destroyed
// while other threads use, drop and destroy their children.
#include <gtest/gtest.h>

#include "support.h"

#include <pthread.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

namespace {

using res_test::MakeIdle;
using res_test::Obj;
using res_test::Rvt;
using res_test::TestType;

constexpr int threads = 8;

WXRRE_type_t *record_of(uint32_t type) {
    return static_cast<WXRRE_type_t *>(WXRRE_Slot(Rvt(), type)->object);
}

// Uses taken in several threads keep the object whole after the destroy;
// the destructor runs once, in the thread that gives back the last use.
TEST(ResConcurrency, DeferredDestructionWithUsesOutstandingInSeveralThreads) {
    const uint32_t type = TestType();
    static thread_local int worker = 0;
    static std::atomic<int> destroyed_by{0};
    for (int round = 0; round < 200; ++round) {
        Obj o;
        o.action = [](Obj *) { destroyed_by.store(worker); };
        const uint32_t h = MakeIdle(type, &o);
        pthread_barrier_t taken, destroyed;
        pthread_barrier_init(&taken, nullptr, threads + 1);
        pthread_barrier_init(&destroyed, nullptr, threads + 1);
        std::atomic<int> good{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                worker = t + 1;
                void *object = nullptr;
                const bool used = RES1_Use(h, type, &object) == STC1_Success;
                pthread_barrier_wait(&taken);
                pthread_barrier_wait(&destroyed);
                if (used && object == &o && static_cast<Obj *>(object)->destroyed == 0 &&
                    RES1_Drop(h) == STC1_Success)
                    good.fetch_add(1);
            });
        pthread_barrier_wait(&taken);
        destroyed_by.store(0);
        ASSERT_EQ(RES1_Destroy(h), STC1_Success);
        EXPECT_EQ(o.destroyed, 0);
        pthread_barrier_wait(&destroyed);
        for (auto &t : pool)
            t.join();
        pthread_barrier_destroy(&taken);
        pthread_barrier_destroy(&destroyed);
        EXPECT_EQ(good.load(), threads);
        EXPECT_EQ(o.destroyed, 1);
        EXPECT_GE(destroyed_by.load(), 1) << "not in a worker";
        void *object = nullptr;
        EXPECT_EQ(RES1_Use(h, type, &object), STC1_NotThere);
    }
    EXPECT_EQ(record_of(type)->active_resources, 0u);
    EXPECT_EQ(record_of(type)->pending_destroy, 0u);
}

// Threads keep taking uses of the wrong type while the resource is destroyed
// and its creator's use goes: whichever use is the last, the destructor runs.
TEST(ResConcurrency, RefusedUsesThatGiveBackTheLastUseCompleteTheDestruction) {
    const uint32_t type = TestType();
    const uint32_t other = TestType("RES1TEST_other");
    std::deque<Obj> objects(2000);
    for (Obj &o : objects) {
        uint32_t h = 0;
        ASSERT_EQ(RES1_Create(&h, type, 0, &o), STC1_Success);
        std::atomic<bool> go{false};
        std::vector<std::thread> pool;
        for (int t = 0; t < 3; ++t)
            pool.emplace_back([&] {
                go.wait(false);
                void *object = nullptr;
                while (RES1_Use(h, other, &object) == STC1_Authority) {
                }
            });
        go.store(true);
        go.notify_all();
        RES1_Destroy(h);
        RES1_Drop(h);
        for (auto &t : pool)
            t.join();
        ASSERT_EQ(o.destroyed, 1);
    }
    EXPECT_EQ(record_of(type)->active_resources, 0u);
}

// One owner with children that threads use, drop and destroy while another
// thread destroys the owner: every destructor runs once, children first.
TEST(ResConcurrency, OwnerDestroyedWhileChildrenAreUsedAndDestroyed) {
    const uint32_t type = TestType();
    constexpr int children = 64;
    for (int round = 0; round < 50; ++round) {
        res_test::Log log;
        std::deque<Obj> o(children + 1);
        o[0].name = "owner";
        o[0].log = &log;
        const uint32_t owner = MakeIdle(type, &o[0]);
        std::vector<uint32_t> handles;
        for (int i = 1; i <= children; ++i) {
            o[i].name = "child";
            o[i].log = &log;
            handles.push_back(MakeIdle(type, &o[i], i % 4 == 0 ? handles[i / 4 - 1] : owner));
        }
        pthread_barrier_t start;
        pthread_barrier_init(&start, nullptr, threads);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                pthread_barrier_wait(&start);
                if (t == 0) {
                    RES1_Destroy(owner);
                    return;
                }
                for (int i = t; i < children; i += threads) {
                    void *object = nullptr;
                    if (RES1_Use(handles[i], type, &object) == STC1_Success) {
                        EXPECT_EQ(static_cast<Obj *>(object)->destroyed, 0);
                        RES1_Drop(handles[i]);
                    }
                    if (i % 3 == 0) RES1_Destroy(handles[i]);
                }
            });
        for (auto &t : pool)
            t.join();
        pthread_barrier_destroy(&start);
        for (const Obj &x : o)
            ASSERT_EQ(x.destroyed, 1);
        EXPECT_EQ(log.get().back(), "owner");
    }
    EXPECT_EQ(record_of(type)->active_resources, 0u);
    EXPECT_EQ(record_of(type)->pending_destroy, 0u);
}

} // namespace
