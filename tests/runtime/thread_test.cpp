// SPDX-License-Identifier: Apache-2.0
// Thread context: blocks per thread and descriptor, destroyed newest first.
#include <gtest/gtest.h>

#include "bss1.h"
#include "failalloc.h"
#include "runtime/state.h"
#include "runtime/internal.h"

#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> events;

void record(const std::string &e) {
    events.push_back(e);
}

struct counter_t {
    int value;
};

BSS1_descriptor_t plain_BSS1__T =
    BSS1_DESCRIPTOR_INIT(sizeof(counter_t), nullptr, [](void *) { record("destroy plain"); });

// A destructor that needs another component's thread state after that state
// was already destroyed: it gets a new block, destroyed in its turn.
BSS1_descriptor_t late_BSS1__T = BSS1_DESCRIPTOR_INIT(
    sizeof(counter_t), [](void *) { record("construct late"); },
    [](void *) { record("destroy late"); });
BSS1_descriptor_t early_BSS1__T = BSS1_DESCRIPTOR_INIT(sizeof(counter_t), nullptr, [](void *) {
    record("destroy early");
    auto *late = static_cast<counter_t *>(BSS1_ResolveThread(&late_BSS1__T, "wxrtest", __LINE__));
    ASSERT_NE(late, nullptr);
    late->value = 5;
});

TEST(ThreadContext, DestructorResolvingAnotherDescriptorGetsALiveBlock) {
    std::thread([] {
        BSS1_ResolveThread(&early_BSS1__T, "wxrtest", __LINE__);
        events.clear();
        BSS1_ResolveThread(&late_BSS1__T, "wxrtest", __LINE__); // newest: destroyed first
        BSS1__DropThread(nullptr);
    }).join();
    const std::vector<std::string> expected = {"construct late", "destroy late", "destroy early",
                                               "construct late", "destroy late"};
    EXPECT_EQ(events, expected);
}

// Two destructors that each bring the other's state back: every round
// leaves a new block, so only the bound on rounds ends the drop.
int endless_rounds = 0;
extern BSS1_descriptor_t pong_BSS1__T;
BSS1_descriptor_t ping_BSS1__T = BSS1_DESCRIPTOR_INIT(sizeof(counter_t), nullptr, [](void *) {
    ++endless_rounds;
    BSS1_ResolveThread(&pong_BSS1__T, "wxrtest", __LINE__);
});
BSS1_descriptor_t pong_BSS1__T = BSS1_DESCRIPTOR_INIT(sizeof(counter_t), nullptr, [](void *) {
    ++endless_rounds;
    BSS1_ResolveThread(&ping_BSS1__T, "wxrtest", __LINE__);
});

TEST(ThreadContext, DestructorsThatKeepResolvingAreBounded) {
    endless_rounds = 0;
    std::thread([] {
        BSS1_ResolveThread(&ping_BSS1__T, "wxrtest", __LINE__);
        BSS1__DropThread(nullptr);
        EXPECT_EQ(pthread_getspecific(WXRSS_LocateCVT("wxrtest", __LINE__)->thread_key), nullptr);
    }).join();
    EXPECT_EQ(endless_rounds, PTHREAD_DESTRUCTOR_ITERATIONS);
}

// The constructor's own resolution, kept for the test: its check must not be
// one that passes by never running.
void *resolved_inside_constructor = nullptr;
BSS1_descriptor_t self_BSS1__T = BSS1_DESCRIPTOR_INIT(
    sizeof(counter_t),
    [](void *) {
        resolved_inside_constructor = BSS1_ResolveThread(&self_BSS1__T, "wxrtest", __LINE__);
    },
    nullptr);

TEST(ThreadContext, ConstructorResolvingItsOwnDescriptorGetsItsBlock) {
    std::thread([] {
        resolved_inside_constructor = nullptr;
        void *state = BSS1_ResolveThread(&self_BSS1__T, "wxrtest", __LINE__);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(resolved_inside_constructor, state)
            << "the block being constructed is already in its slot";
    }).join();
}

// Destructors that ask for a drop themselves, while one is under way: the
// nested drop returns at once and the one under way destroys every block once.
BSS1_descriptor_t first_BSS1__T =
    BSS1_DESCRIPTOR_INIT(sizeof(counter_t), nullptr, [](void *) { record("destroy first"); });
BSS1_descriptor_t last_BSS1__T =
    BSS1_DESCRIPTOR_INIT(sizeof(counter_t), nullptr, [](void *) { record("destroy last"); });
BSS1_descriptor_t drops_BSS1__T = BSS1_DESCRIPTOR_INIT(sizeof(counter_t), nullptr, [](void *) {
    record("destroy drops");
    BSS1__DropThread(nullptr);
    record("nested drop returned");
});
// This one ends the thread from inside its destructor.
BSS1_descriptor_t ends_BSS1__T = BSS1_DESCRIPTOR_INIT(sizeof(counter_t), nullptr, [](void *) {
    record("destroy ends");
    BSS1_EndThread();
});

enum class thread_end { drop_then_return, end_thread, return_only };

// Resolves first, `middle`, last in a new thread that then ends as `how` says.
std::vector<std::string> destroyed_around(BSS1_descriptor_t *middle, thread_end how) {
    static BSS1_descriptor_t *between;
    static thread_end ending;
    between = middle;
    ending = how;
    events.clear();
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void *) -> void * {
            BSS1_ResolveThread(&first_BSS1__T, "wxrtest", __LINE__);
            BSS1_ResolveThread(between, "wxrtest", __LINE__);
            BSS1_ResolveThread(&last_BSS1__T, "wxrtest", __LINE__);
            if (ending == thread_end::end_thread) BSS1_EndThread();
            if (ending == thread_end::drop_then_return) {
                BSS1__DropThread(nullptr);
                record("drop returned");
            }
            return nullptr;
        },
        nullptr);
    pthread_join(t, nullptr);
    return events;
}

TEST(ThreadContext, DestructorAskingForADropWhileOneIsUnderWay) {
    const std::vector<std::string> nested = {"destroy last", "destroy drops",
                                             "nested drop returned", "destroy first"};
    std::vector<std::string> dropped = nested;
    dropped.push_back("drop returned");
    EXPECT_EQ(destroyed_around(&drops_BSS1__T, thread_end::drop_then_return), dropped);
    EXPECT_EQ(destroyed_around(&drops_BSS1__T, thread_end::end_thread), nested);
    EXPECT_EQ(destroyed_around(&drops_BSS1__T, thread_end::return_only), nested)
        << "from the key destructor";
}

// The thread ends inside the destructor: the drop is resumed by the key
// destructor, so every other block is still destroyed once (and, under the
// leak checker, freed).
TEST(ThreadContext, DestructorEndingItsThread) {
    const std::vector<std::string> expected = {"destroy last", "destroy ends", "destroy first"};
    for (thread_end how :
         {thread_end::drop_then_return, thread_end::end_thread, thread_end::return_only})
        EXPECT_EQ(destroyed_around(&ends_BSS1__T, how), expected) << static_cast<int>(how);
}

TEST(ThreadContext, ThreadsEndingOtherwiseRunTheDestructors) {
    events.clear();
    std::thread([] { BSS1_ResolveThread(&plain_BSS1__T, "wxrtest", __LINE__); }).join();
    EXPECT_EQ(events, std::vector<std::string>{"destroy plain"});

    events.clear();
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void *) -> void * {
            BSS1_ResolveThread(&plain_BSS1__T, "wxrtest", __LINE__);
            BSS1_EndThread();
        },
        nullptr);
    pthread_join(t, nullptr);
    EXPECT_EQ(events, std::vector<std::string>{"destroy plain"});

    events.clear();
    std::thread([] { BSS1__DropThread(nullptr); }).join();
    EXPECT_TRUE(events.empty()) << "nothing to drop";
}

BSS1_descriptor_t cell_BSS1__T = BSS1_DESCRIPTOR_INIT(
    0, [](void *cell) { *static_cast<void **>(cell) = new int(42); },
    [](void *state) { delete static_cast<int *>(state); });

TEST(ThreadContext, PointerCellDescriptorGivesTheConstructedState) {
    std::thread([] {
        auto *p = static_cast<int *>(BSS1_ResolveThread(&cell_BSS1__T, "wxrtest", __LINE__));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p, 42);
        EXPECT_EQ(BSS1_ResolveThread(&cell_BSS1__T, "wxrtest", __LINE__), p);
    }).join();
}

TEST(ThreadContext, NoMemoryGivesNullAndChangesNothing) {
    static BSS1_descriptor_t a_BSS1__T = BSS1_DESCRIPTOR_INIT(sizeof(counter_t), nullptr, nullptr);
    static BSS1_descriptor_t b_BSS1__T = BSS1_DESCRIPTOR_INIT(sizeof(counter_t), nullptr, nullptr);
    std::thread([] {
        // Slot numbers first, so that only the thread's own allocations count.
        std::thread([] {
            BSS1_ResolveThread(&a_BSS1__T, "wxrtest", __LINE__);
            BSS1_ResolveThread(&b_BSS1__T, "wxrtest", __LINE__);
        }).join();
        auto *a = static_cast<counter_t *>(BSS1_ResolveThread(&a_BSS1__T, "wxrtest", __LINE__));
        ASSERT_NE(a, nullptr);
        a->value = 9;
        const int64_t allocations = wxr_test::ForEachAllocationFailure([&](int64_t) {
            void *b = BSS1_ResolveThread(&b_BSS1__T, "wxrtest", __LINE__);
            EXPECT_EQ(BSS1_ResolveThread(&a_BSS1__T, "wxrtest", __LINE__), a);
            EXPECT_EQ(a->value, 9);
            return b != nullptr || wxr_test::AllocationCount() > 0;
        });
        EXPECT_GE(allocations, 1);
        BSS1__DropThread(nullptr);
    }).join();
}

} // namespace
