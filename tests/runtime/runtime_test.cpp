// SPDX-License-Identifier: Apache-2.0
// The process runtime: locks, memory, time, names, one-time initialisation,
// epilogs, process storage, the command line and thread context.
#include <gtest/gtest.h>

#include "bss1.h"
#include "child.h"
#include "failalloc.h"
#include "runtime/internal.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

// Drives the process runtime through its BSS1, STC1 and RSN1 calls and looks into the process-wide
// record from wxrss_usd() where results alone do not show enough. Constructors and epilogs leave
// their trace in the shared `journal`, which a test clears before it counts on the contents. A
// descriptor keeps its constructed state for the life of the process, so the tests do not share
// descriptors. Cases that abort the process or end a thread inside a constructor run in a child,
// and the parent judges them by signal and output.
bool all_zero(const void *p, size_t n) {
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// The nanosecond part may be negative: from {1, 900000000} to {2, 100000000} it is 1000 - 800 =
// 200 ms. Division truncates towards zero, so in that case a fraction rounds up: from {0,
// 999999999} to {1, 0} gives 1 ms for one nanosecond.
int64_t elapsed_ms(const BSS1_time_t &a, const BSS1_time_t &b) {
    return (b.seconds - a.seconds) * 1000 + (b.nanoseconds - a.nanoseconds) / 1000000;
}

// ---- locks, memory, time ------------------------------------------------

TEST(Lock, ZeroRecordIsUsableAndDestroyResetsIt) {
    BSS1_lock_t lock;
    std::memset(static_cast<void *>(&lock), 0, sizeof lock);
    BSS1_GetLock(&lock);
    EXPECT_EQ(lock.initialised, 1);
    // The same thread tries the mutex again, so this also requires it not to be recursive: a
    // recursive one would let its owner in and return 0.
    EXPECT_NE(pthread_mutex_trylock(&lock.mutex), 0) << "the lock is held";
    BSS1_ReleaseLock(&lock);
    BSS1_DestroyLock(&lock);
    // Back to all zero means back to the state that GetLock sets up on first use, which the second
    // round below relies on.
    EXPECT_TRUE(all_zero(&lock, sizeof lock));
    BSS1_GetLock(&lock);
    EXPECT_EQ(lock.initialised, 1);
    BSS1_ReleaseLock(&lock);
    BSS1_DestroyLock(&lock);
}

TEST(Memory, GetMemReportsShortageWithStorage) {
    // Starts as a non-null dummy, so the null check after the failure proves that the call wrote
    // the pointer.
    void *block = reinterpret_cast<void *>(1);
    uint32_t reason = 0;
    wxr_test::FailAllocation(0);
    EXPECT_EQ(BSS1_GetMem(64, &block, &reason), STC1_Shortage);
    EXPECT_TRUE(wxr_test::Disarm());
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(reason, RSN1_Storage);

    EXPECT_EQ(BSS1_GetMem(64, &block, &reason), STC1_Success);
    EXPECT_EQ(reason, RSN1_NoReason);
    ASSERT_NE(block, nullptr);
    // Cleared before each further call, so that the reason left by the previous one cannot satisfy
    // the next check.
    reason = 0;
    EXPECT_EQ(BSS1_FreeMem(64, block, &reason), STC1_Success);
    EXPECT_EQ(reason, RSN1_NoReason);

    reason = 0;
    EXPECT_EQ(BSS1_FreeMem(0, nullptr, &reason), STC1_Success);
    EXPECT_EQ(reason, RSN1_NoReason);

    uint64_t available = 0;
    reason = 0;
    EXPECT_EQ(BSS1_QueryMem(&available, &reason), STC1_Success);
    EXPECT_EQ(available, UINT64_MAX);
    EXPECT_EQ(reason, RSN1_NoReason);
}

TEST(Time, GetTimeWithAndWithoutRecord) {
    BSS1_time_t now{};
    const int64_t seconds = BSS1_GetTime(&now);
    EXPECT_GE(now.seconds, seconds);
    // The record may be one second ahead of the returned value, which leaves room for the clock to
    // tick between two readings.
    EXPECT_LE(now.seconds - seconds, 1);
    EXPECT_GE(now.nanoseconds, 0);
    EXPECT_LT(now.nanoseconds, 1000000000);
    EXPECT_GE(BSS1_GetTime(nullptr), seconds);
}

TEST(Time, SleepDeadlineCarriesNanoseconds) {
    // In the first case 1500 ms is 1 s and 500000000 ns; the nanoseconds add up to 1100000000, so
    // one more second is carried and 102 s, 100000000 ns remain. The fourth case lands on exactly
    // 1000000000 ns, which must become a full second and 0. The last shows that the largest count,
    // 4294967295 ms, does not overflow on the way.
    struct Case {
        BSS1_time_t start;
        uint32_t ms;
        BSS1_time_t deadline;
    } cases[] = {
        {{100, 600000000}, 1500, {102, 100000000}}, {{100, 0}, 0, {100, 0}},
        {{100, 999999999}, 1, {101, 999999}},       {{100, 400000000}, 600, {101, 0}},
        {{0, 0}, UINT32_MAX, {4294967, 295000000}},
    };
    for (const Case &c : cases) {
        const BSS1_time_t d = WXRSS_SleepDeadline(c.start, c.ms);
        EXPECT_EQ(d.seconds, c.deadline.seconds) << c.ms;
        EXPECT_EQ(d.nanoseconds, c.deadline.nanoseconds) << c.ms;
    }
}

TEST(Time, SleepsAtLeastTheTimeAndSleepWrapsItsProduct) {
    BSS1_time_t a, b, c;
    BSS1_GetTime(&a);
    BSS1_MilliSleep(0);
    BSS1_MilliSleep(30);
    BSS1_GetTime(&b);
    EXPECT_GE(elapsed_ms(a, b), 30);
    // 4,294,968 s * 1000 wraps to 704 ms in 32 bits.
    BSS1_Sleep(4294968);
    BSS1_GetTime(&c);
    EXPECT_GE(elapsed_ms(b, c), 704);
    // A product that did not wrap would sleep for more than 49 days, so a minute is enough to tell
    // the two apart and still leaves a loaded machine ample time.
    EXPECT_LT(elapsed_ms(b, c), 60000);
}

// ---- status and reason names ---------------------------------------------

TEST(Names, TablesAndTheirRanges) {
    using get_name = uint32_t (*)(int32_t, const char **);
    struct Case {
        get_name get;
        int32_t code;
        const char *name; // null: NotThere, the out-parameter unchanged
    } cases[] = {
        {STC1_GetName, 0, "Success"},   {STC1_GetName, 7, "Shortage"},
        {STC1_GetName, 10, "Warning"},  {STC1_GetName, 11, nullptr},
        {STC1_GetName, -1, nullptr},    {RSN1_GetName, 0, "NoError"},
        {RSN1_GetName, 26, "NoReason"}, {RSN1_GetName, 41, "Storage"},
        {RSN1_GetName, 63, "Access"},   {RSN1_GetName, 64, nullptr},
        {RSN1_GetName, -5, nullptr},
    };
    for (const Case &c : cases) {
        // A known text rather than null, so that a failed lookup which clears the pointer is
        // caught as well as one which sets it.
        const char *name = "unchanged";
        if (c.name != nullptr) {
            EXPECT_EQ(c.get(c.code, &name), STC1_Success) << c.code;
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(c.get(c.code, &name), STC1_NotThere) << c.code;
            EXPECT_STREQ(name, "unchanged");
        }
    }
    // The tables hold one name more than GetName answers for.
    EXPECT_STREQ(STC1_NAM[11], "Authority");
    EXPECT_STREQ(RSN1_NAM[64], "User");

    // Fixed 20-byte fields, zero-padded.
    EXPECT_EQ(sizeof STC1_NAM, 12u * 20u);
    EXPECT_EQ(sizeof RSN1_NAM, 65u * 20u);
    // "Success" fills bytes 0 to 6; the other 13 of the 20, terminator included, must be zero.
    EXPECT_TRUE(all_zero(STC1_NAM[0] + 7, 13));
}

// ---- one-time initialisation and epilogs ---------------------------------

std::vector<std::string> journal;

// Serves as the epilog callback. The text is copied into the journal and not written to, which is
// why the callers may cast away the const of a literal.
void note(void *text) {
    journal.emplace_back(static_cast<const char *>(text));
}

struct Nested {
    static BSS1_descriptor_t inner_BSS1__P;
    static BSS1_descriptor_t outer_BSS1__P;
    static void construct_inner(void *) {
        BSS1_InitializeEpilog(note, const_cast<char *>("epilog of inner"));
        journal.emplace_back("inner constructed");
    }
    static void construct_outer(void *) {
        journal.emplace_back("outer starts");
        BSS1_InitializeEpilog(note, const_cast<char *>("epilog A"));
        BSS1_ResolveProcess(&inner_BSS1__P, "wxrtest", __LINE__);
        BSS1_InitializeEpilog(note, const_cast<char *>("epilog B"));
        journal.emplace_back("outer returns");
    }
};
BSS1_descriptor_t Nested::inner_BSS1__P = BSS1_DESCRIPTOR_INIT(16, construct_inner, nullptr);
BSS1_descriptor_t Nested::outer_BSS1__P = BSS1_DESCRIPTOR_INIT(16, construct_outer, nullptr);

TEST(Once, EpilogsRunNewestFirstAfterTheOutermostConstructor) {
    journal.clear();
    BSS1_ResolveProcess(&Nested::outer_BSS1__P, "wxrtest", __LINE__);
    // Epilogs are registered in the order A, inner, B. The inner constructor finishes while the
    // outer one is still in progress, so its epilog waits too, and all three run in reverse once
    // the outer has returned.
    const std::vector<std::string> expected = {"outer starts", "inner constructed", "outer returns",
                                               "epilog B",     "epilog of inner",   "epilog A"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(wxrss_usd()->in_progress, 0u);
    EXPECT_EQ(wxrss_usd()->epilog_list, nullptr);

    journal.clear();
    // With no initialisation in progress there is nothing to wait for, so the epilog runs inside
    // this call.
    BSS1_InitializeEpilog(note, const_cast<char *>("at once"));
    EXPECT_EQ(journal, std::vector<std::string>{"at once"});
}

TEST(Once, EpilogDroppedWhenNoMemory) {
    static BSS1_descriptor_t d_BSS1__P = BSS1_DESCRIPTOR_INIT(
        0,
        [](void *) {
            // Registering an epilog during a constructor takes memory. When there is none the
            // callback is lost without a report: it runs neither at once nor later, and the
            // constructor carries on.
            wxr_test::FailAllocation(0);
            BSS1_InitializeEpilog(note, const_cast<char *>("dropped"));
            EXPECT_TRUE(wxr_test::Disarm());
        },
        nullptr);
    journal.clear();
    BSS1_ResolveProcess(&d_BSS1__P, "wxrtest", __LINE__);
    EXPECT_TRUE(journal.empty());
}

TEST(Once, SlotValuesAndTheArgument) {
    static int32_t slot = 0;
    static int calls = 0;
    int token = 0;
    // Captures nothing, so that it converts to a plain function pointer; `slot` and `calls` are
    // static for that reason, and `token` arrives through the argument.
    auto fn = [](void *arg) {
        ++calls;
        EXPECT_GT(__atomic_load_n(&slot, __ATOMIC_RELAXED), 0) << "in progress during the call";
        EXPECT_LE(__atomic_load_n(&slot, __ATOMIC_RELAXED), WXRSS_ONCE_LIMIT);
        *static_cast<int *>(arg) = 7;
    };
    EXPECT_EQ(BSS1_InitializeOnce(&slot, fn, &token, "wxrtest", __LINE__), &token);
    EXPECT_EQ(BSS1_InitializeOnce(&slot, fn, &token, "wxrtest", __LINE__), &token);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(token, 7);
    // The slot goes from 0, untouched, to a positive value during the call and ends between -2 and
    // -64. The second call above sees it finished and returns the argument without running fn.
    EXPECT_LE(slot, -2);
    EXPECT_GE(slot, -64);
}

TEST(Once, PointerCellDescriptorGivesWhatTheConstructorStored) {
    static int component = 0;
    // A size of 0 asks for a pointer cell instead of a state block: the constructor is handed the
    // address of the cell, and what it stores there is what each resolution returns.
    static BSS1_descriptor_t cell_BSS1__P = BSS1_DESCRIPTOR_INIT(
        0,
        [](void *cell) {
            EXPECT_EQ(*static_cast<void **>(cell), cell) << "the cell first points at itself";
            *static_cast<void **>(cell) = &component;
        },
        nullptr);
    EXPECT_EQ(BSS1_RESOLVE(cell_BSS1__P, "wxrtest"), &component);
    EXPECT_EQ(BSS1_ResolveProcess(&cell_BSS1__P, "wxrtest", __LINE__), &component);
}

// A pointer cell that no constructor fills is a component without state:
// null, not the address of the cell, which lived on the resolver's stack.
TEST(Once, PointerCellLeftUnfilledGivesNoState) {
    static BSS1_descriptor_t no_constructor_BSS1__P = BSS1_DESCRIPTOR_INIT(0, nullptr, nullptr);
    static BSS1_descriptor_t stores_nothing_BSS1__P = BSS1_DESCRIPTOR_INIT(
        0, [](void *) {}, nullptr);
    for (BSS1_descriptor_t *d : {&no_constructor_BSS1__P, &stores_nothing_BSS1__P}) {
        EXPECT_EQ(BSS1_ResolveProcess(d, "wxrtest", __LINE__), nullptr);
        EXPECT_EQ(BSS1_ResolveProcess(d, "wxrtest", __LINE__), nullptr) << "and it stays so";
        EXPECT_LT(d->once, 0) << "constructed once";
    }
}

// A constructor whose thread ends inside it gives the initialisation up: the
// thread that was waiting for it runs the constructor afresh, and so would
// the next caller. Run in a child with an alarm, so that a slot left in
// progress fails the test instead of hanging it.
std::atomic<int> attempts{0};
std::atomic<bool> first_attempt_started{false};
BSS1_descriptor_t ends_its_thread_BSS1__P = BSS1_DESCRIPTOR_INIT(
    sizeof(int),
    [](void *state) {
        // fetch_add returns the old count, so only the first run takes this branch; the second
        // finds 1 and goes on to store 42.
        if (attempts.fetch_add(1) == 0) {
            BSS1_InitializeEpilog(note, const_cast<char *>("epilog of the attempt given up"));
            first_attempt_started = true;
            BSS1_MilliSleep(50); // long enough for the waiter to be waiting
            pthread_exit(nullptr);
        }
        *static_cast<int *>(state) = 42;
    },
    nullptr);

TEST(Once, ConstructorThatEndsItsThreadIsRunAgain) {
    const auto result = wxr_test::RunInChild([] {
        // If the slot stayed in progress, the waiter would never return; the alarm then kills the
        // child and shows up as a nonzero signal.
        alarm(10);
        journal.clear();
        pthread_t first, waiter;
        void *waiter_state = nullptr;
        pthread_create(
            &first, nullptr,
            [](void *) -> void * {
                BSS1_RESOLVE(ends_its_thread_BSS1__P, "wxrtest");
                std::printf("the first resolver returned\n");
                return nullptr;
            },
            nullptr);
        // The waiter may start only once the first thread is inside the constructor, or it could
        // become the first attempt itself.
        while (!first_attempt_started)
            BSS1_MilliSleep(1);
        pthread_create(
            &waiter, nullptr,
            [](void *) -> void * { return BSS1_RESOLVE(ends_its_thread_BSS1__P, "wxrtest"); },
            nullptr);
        pthread_join(first, nullptr);
        pthread_join(waiter, &waiter_state);
        void *state = BSS1_RESOLVE(ends_its_thread_BSS1__P, "wxrtest");
        std::printf("attempts %d, state %d, same %d, in progress %u, epilogs %zu\n",
                    attempts.load(), *static_cast<int *>(state), state == waiter_state,
                    wxrss_usd()->in_progress, journal.size());
    });
    EXPECT_EQ(result.signal, 0);
    // Two attempts: one given up, one completed by the waiter, whose state the later resolution
    // shares. The epilog of the abandoned attempt still runs, once. The line printed by the first
    // thread must be missing, since pthread_exit does not return to it.
    EXPECT_EQ(result.output, "attempts 2, state 42, same 1, in progress 0, epilogs 1\n");
}

TEST(Once, StateIsZeroFilledAndAlignedBeforeTheConstructor) {
    static BSS1_descriptor_t d_BSS1__P = BSS1_DESCRIPTOR_INIT(
        100,
        [](void *state) {
            EXPECT_TRUE(all_zero(state, 100));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(state) % 16, 0u);
            std::memset(state, 0xab, 100);
        },
        nullptr);
    void *state = BSS1_RESOLVE(d_BSS1__P, "wxrtest");
    // The last byte written by the constructor is read through the returned pointer, so both are
    // the same block over its full 100 bytes.
    EXPECT_EQ(static_cast<unsigned char *>(state)[99], 0xab);
    EXPECT_EQ(BSS1_RESOLVE(d_BSS1__P, "wxrtest"), state);
}

// The abort messages, checked in a child: the thread number there is the
// parent's (fork copies the calling thread).
TEST(Once, ConstructorRecursionEndsTheProcessWithBothPlaces) {
    // The lambda can name the descriptor it helps to initialise because that is static and needs
    // no capture. The places 111 and 222 are made-up line numbers that tell the outer resolution
    // from the inner one in the message.
    static BSS1_descriptor_t self_BSS1__P = BSS1_DESCRIPTOR_INIT(
        8, [](void *) { BSS1_ResolveProcess(&self_BSS1__P, "wxrinner", 222); }, nullptr);
    const auto result =
        wxr_test::RunInChild([] { BSS1_ResolveProcess(&self_BSS1__P, "wxrouter", 111); });
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "wxrinner(222)-%08lX-wxrouter(111): constructor recursion\n",
                  static_cast<unsigned long>(BSS1_ThreadID()));
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_EQ(result.output, expected);
}

constexpr int chain_length = 64;
BSS1_descriptor_t chain[chain_length];
int chain_depth = 0;

// Each constructor resolves the next descriptor: 63 are in progress when the
// 64th starts.
void chain_step(void *) {
    // The index doubles as the line number, so the abort message tells how deep the chain got. The
    // constructor of chain[62] resolves chain[63] with 0 to 62 still in progress, hence
    // "wxrchain(63)". Only the child's copy of chain_depth moves.
    const int next = ++chain_depth;
    if (next < chain_length) BSS1_ResolveProcess(&chain[next], "wxrchain", next);
}

TEST(Once, SixtyFourNestedInitialisationsExhaustThePool) {
    for (auto &d : chain)
        d = BSS1_DESCRIPTOR_INIT(0, chain_step, nullptr);
    const auto result = wxr_test::RunInChild([] { BSS1_ResolveProcess(&chain[0], "wxrchain", 0); });
    char expected[128];
    std::snprintf(expected, sizeof expected, "wxrchain(63)-%08lX: lock pool exhausted\n",
                  static_cast<unsigned long>(BSS1_ThreadID()));
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_EQ(result.output, expected);
}

TEST(Once, EntriesAreReusedAfterCompletion) {
    // Far more initialisations than entries, one after the other.
    static BSS1_descriptor_t many[300];
    for (auto &d : many)
        d = BSS1_DESCRIPTOR_INIT(8, nullptr, nullptr);
    for (auto &d : many)
        ASSERT_NE(BSS1_ResolveProcess(&d, "wxrtest", __LINE__), nullptr);
    // If finished initialisations kept their entries, 300 of them would not fit into the pool that
    // 64 nested ones exhaust.
    EXPECT_LE(wxrss_usd()->high_slot, WXRSS_ONCE_LIMIT);
    EXPECT_EQ(wxrss_usd()->in_progress, 0u);
}

// ---- the command line ------------------------------------------------------

TEST(Main, RecordsEachFieldOnce) {
    // The record belongs to the process, so this test needs to be the first caller of BSS1_Main
    // and cannot be repeated in the same process: the null checks after the first call would find
    // the values of the earlier run.
    auto *usd = wxrss_usd();
    char p0[] = "/opt/agent/bin/agent", a[] = "a", b[] = "bb", c[] = "c";
    char *one[] = {p0, nullptr};
    int32_t n = 1;
    EXPECT_EQ(BSS1_Main(&n, one, nullptr), 0);
    EXPECT_STREQ(usd->program_path, "/opt/agent/bin/agent");
    EXPECT_EQ(usd->arguments, nullptr);
    EXPECT_EQ(usd->task_name, nullptr);

    char q0[] = "other";
    char *four[] = {q0, a, b, c, nullptr};
    n = 4;
    EXPECT_EQ(BSS1_Main(&n, four, "task"), 0);
    EXPECT_STREQ(usd->program_path, "/opt/agent/bin/agent") << "already recorded";
    // The arguments are joined with single blanks and without the program name. The first call had
    // none to offer, so this field and the task name were still open, while the path was already
    // fixed.
    EXPECT_STREQ(usd->arguments, "a bb c");
    EXPECT_STREQ(usd->task_name, "task");

    char x[] = "x";
    char *two[] = {q0, x, nullptr};
    n = 2;
    EXPECT_EQ(BSS1_Main(&n, two, "later"), 0);
    EXPECT_STREQ(usd->arguments, "a bb c");
    EXPECT_STREQ(usd->task_name, "task");
    EXPECT_EQ(BSS1_Main(nullptr, nullptr, nullptr), 0);
}

// ---- build information -----------------------------------------------------

TEST(Build, RecordHasItsCountsAndForms) {
    const BSS1_build_info_t *info = nullptr;
    vzbld00(&info);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->info_count, 18u);
    EXPECT_EQ(info->comment_count, 7u);
    for (uint32_t i = 0; i < info->info_count; ++i)
        EXPECT_NE(info->info_strings[i], nullptr) << i;
    // The list ends with a null just past its count, so a reader may stop at either.
    EXPECT_EQ(info->info_strings[18], nullptr);
    for (uint32_t i = 0; i < info->comment_count; ++i)
        EXPECT_NE(info->comment_strings[i], nullptr);
    EXPECT_EQ(info->comment_strings[7], nullptr);
    // Only the shape is checked, because the value changes with each build. The day is padded with
    // a blank, as in "Jan  5 2024".
    EXPECT_TRUE(std::regex_match(info->info_strings[0],
                                 std::regex("[A-Z][a-z][a-z] [ 1-3][0-9] [0-9]{4}")));
    EXPECT_TRUE(
        std::regex_match(info->info_strings[1], std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")));
    EXPECT_STREQ(info->info_strings[15], "wxr");
}

} // namespace
