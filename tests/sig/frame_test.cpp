// SPDX-License-Identifier: Apache-2.0
// Fault frames: real faults in protected regions, resumed with their fault
// codes after the first-failure callback; nesting, inherited callbacks,
// releases out of order, raising with and without a region, another thread's
// record, Inhibit stretches a raise leaves, a fault while a library lock is
// held, and a thread record that cannot be had.
#include "support.h"
#include "failalloc.h"
#include "c_region.h"

#include "runtime/internal.h"

#include <pthread.h>

#include <atomic>
#include <climits>
#include <csignal>

using namespace sig_test;

namespace {

volatile int *volatile null_pointer = nullptr;

// A real null store: the sanitizer's check would report it before it faults.
__attribute__((no_sanitize_undefined)) void store_through_null() {
    *null_pointer = 42;
}

[[gnu::noinline]] void illegal_instruction() {
    __builtin_trap();
}

// A real integer division by zero (a constant numerator lets the compiler
// do without the division; the sanitizer would report it first).
volatile int numerator = 1000, zero = 0;
[[gnu::noinline]] __attribute__((no_sanitize_undefined)) int divide() {
    return numerator / zero;
}

volatile int ffdc_runs = 0;
void count_ffdc(void *argument) {
    ffdc_runs = ffdc_runs + 1;
    SIG_CHECK(argument == &ffdc_runs);
}

// One region around `fault`, with the counting callback: the status it
// ended with, or 0 when the body ran to its end.
uint64_t protect(void (*fault)()) {
    PFM1_frame_t frame;
    volatile uint64_t status = 0;
    PFM1_TRY(frame) {
        PFM1_ENABLE_FFDC(frame, count_ffdc, (void *)&ffdc_runs);
        fault();
    }
    PFM1_CATCH(frame) {
        status = PFM1_STATUS();
    }
    PFM1_END_TRY(frame);
    return status;
}

volatile int quotient = 0;
void divide_by_zero() {
    quotient = divide();
}

TEST(Frames, FaultsResumeTheRegionWithTheirCodesAfterTheCallbackRanOnce) {
    const Outcome o = InChild([] {
        PFM1C_tab_t *tab = PFM1_Thread();
        // Twice in the same thread: the first resume must not leave the
        // signal blocked.
        for (int round = 1; round <= 2; ++round) {
            SIG_CHECK(protect(store_through_null) == PFM1_FAULT_SEGV);
            SIG_CHECK(ffdc_runs == round);
            SIG_CHECK(tab->signal == SIG1_SIGSEGV);
            SIG_CHECK(tab->top == &tab->base);
            SIG_CHECK(!is_blocked(SIGSEGV));
        }
        SIG_CHECK(protect(illegal_instruction) == PFM1_FAULT_ILL);
        SIG_CHECK(tab->signal == SIG1_SIGILL);
        SIG_CHECK(protect(divide_by_zero) == PFM1_FAULT_FPE);
        SIG_CHECK(ffdc_runs == 4);
        for (int host : {SIGSEGV, SIGILL, SIGFPE, SIGTERM, SIGUSR1})
            SIG_CHECK(!is_blocked(host));
        // And a body that does not fault runs to its end.
        SIG_CHECK(protect([] {}) == 0);
        SIG_CHECK(ffdc_runs == 4);
    });
    EXPECT_CLEAN(o);
}

TEST(Frames, RegionsOpenedFromC) {
    const Outcome o = InChild([] {
        SIG_CHECK(c_region_store(nullptr) == PFM1_FAULT_SEGV);
        int cell = 0;
        SIG_CHECK(c_region_store(&cell) == 0 && cell == 7);
        SIG_CHECK(c_region_store(&cell) == 1); // left early: the region closed
        PFM1C_tab_t *tab = PFM1_Thread();
        SIG_CHECK(tab->top == &tab->base);
        int resumed = 0;
        SIG_CHECK(c_region_raise(0, &resumed) == 0 && resumed == 1);
        SIG_CHECK(c_region_raise(0x12345, &resumed) == 0x12345 && resumed == 1);
    });
    EXPECT_CLEAN(o);
}

TEST(Frames, NestedRegionsResumeTheInnerAndKeepTheOuter) {
    const Outcome o = InChild([] {
        PFM1C_tab_t *tab = PFM1_Thread();
        PFM1_frame_t outer, inner;
        volatile int inner_resumed = 0, outer_resumed = 0, after = 0;
        PFM1_TRY(outer) {
            PFM1_ENABLE_FFDC(outer, count_ffdc, (void *)&ffdc_runs);
            PFM1_TRY(inner) {
                // No callback of its own: the outer one is inherited.
                SIG_CHECK(tab->top == &inner);
                store_through_null();
            }
            PFM1_CATCH(inner) {
                inner_resumed = 1;
                SIG_CHECK(PFM1_STATUS() == PFM1_FAULT_SEGV);
                SIG_CHECK(tab->top == &outer);
            }
            PFM1_END_TRY(inner);
            SIG_CHECK(ffdc_runs == 1);
            after = 1;
        }
        PFM1_CATCH(outer) {
            outer_resumed = 1;
        }
        PFM1_END_TRY(outer);
        SIG_CHECK(inner_resumed == 1 && after == 1 && outer_resumed == 0);
        SIG_CHECK(tab->top == &tab->base);
    });
    EXPECT_CLEAN(o);
}

// Releases out of order: the message names the closing place; the raise goes
// to the innermost region.
TEST(Frames, DroppingTheOuterFrameFirstRaisesBadReleaseInTheInner) {
    const Outcome o = InChild(
        [] {
            PFM1C_tab_t *tab = PFM1_Thread();
            PFM1_frame_t outer, inner;
            volatile uint64_t inner_status = 0;
            volatile int outer_resumed = 0;
            PFM1_TRY(outer) {
                PFM1_TRY(inner) {
                    PFM1__DropFrame(tab, &outer, "caller.c", 77);
                }
                PFM1_CATCH(inner) {
                    inner_status = PFM1_STATUS();
                }
                PFM1_END_TRY(inner);
            }
            PFM1_CATCH(outer) {
                outer_resumed = 1;
            }
            PFM1_END_TRY(outer);
            SIG_CHECK(inner_status == PFM1_BAD_RELEASE);
            SIG_CHECK(outer_resumed == 0 && tab->top == &tab->base);
        },
        {{{"WXR_RAS1", "ERROR"}}});
    EXPECT_CLEAN(o);
    EXPECT_TRUE(has_record(o.out, R"(wxrpf1d,\d+,"PFM1__DropFrame"\) )"
                                  R"(Bad release order: File\(caller\.c\) Line\(77\))"))
        << o.out;
}

TEST(Frames, TheFirstFailureCallbackRunsOnceEvenWhenItFaults) {
    const Outcome o = InChild([] {
        PFM1_frame_t frame;
        volatile uint64_t status = 0;
        static volatile int runs = 0;
        PFM1_TRY(frame) {
            PFM1_ENABLE_FFDC(
                frame,
                [](void *) {
                    runs = runs + 1;
                    store_through_null();
                },
                nullptr);
            store_through_null();
        }
        PFM1_CATCH(frame) {
            status = PFM1_STATUS();
        }
        PFM1_END_TRY(frame);
        SIG_CHECK(status == PFM1_FAULT_SEGV && runs == 1);
        SIG_CHECK(PFM1_Thread()->top == &PFM1_Thread()->base);
        SIG_CHECK(!is_blocked(SIGSEGV));
    });
    EXPECT_CLEAN(o);
}

// An asynchronous signal that arrives while the callback runs waits until
// the fault's raise leaves signal context; it then raises in the same region
// (running the callback for itself), never in an enclosing one.
TEST(Frames, ASignalDuringTheCallbackRaisesInTheSameRegion) {
    const Outcome o = InChild([] {
        static std::atomic<int> runs{0};
        PFM1_frame_t outer, inner;
        volatile uint64_t inner_status = 0;
        volatile int outer_resumed = 0;
        PFM1_TRY(outer) {
            PFM1_TRY(inner) {
                PFM1_ENABLE_FFDC(
                    inner,
                    [](void *) {
                        if (++runs == 1) raise(SIGTERM);
                        SIG_CHECK(is_blocked(SIGTERM));
                    },
                    nullptr);
                store_through_null();
            }
            PFM1_CATCH(inner) {
                inner_status = PFM1_STATUS();
            }
            PFM1_END_TRY(inner);
        }
        PFM1_CATCH(outer) {
            outer_resumed = 1;
        }
        PFM1_END_TRY(outer);
        SIG_CHECK(outer_resumed == 0 && runs == 2);
        SIG_CHECK(inner_status == PFM1_FAULT_TERMINATE);
        SIG_CHECK(!is_blocked(SIGTERM) && !is_blocked(SIGSEGV));
    });
    EXPECT_CLEAN(o);
}

TEST(Frames, ARaiseReachesTheResumePointWithItsStatus) {
    const Outcome o = InChild([] {
        PFM1_frame_t frame;
        volatile int resumed = 0;
        PFM1_TRY(frame) {
            PFM1__Raise(nullptr, 0x7777);
        }
        PFM1_CATCH(frame) {
            resumed = 1;
            SIG_CHECK(PFM1_STATUS() == 0x7777);
        }
        PFM1_END_TRY(frame);
        SIG_CHECK(resumed == 1);
        // The resume value of status 0, through a bare setjmp on the top.
        PFM1C_tab_t *tab = PFM1_Thread();
        PFM1_frame_t own;
        own.thread = tab;
        const int value = setjmp(tab->top->resume);
        if (value == 0) {
            PFM1__UseFrame(tab, &own);
            PFM1__Raise(tab, 0);
        }
        SIG_CHECK(value == static_cast<int>(PFM1_ZERO_RAISED));
        SIG_CHECK(tab->status == 0);
    });
    EXPECT_CLEAN(o);
}

TEST(Frames, RaisingWithNoRegionEndsTheProcess) {
    const Outcome zero = InChild([] { PFM1__Raise(nullptr, 0); });
    EXPECT_TRUE(zero.exited(0)) << zero.describe();
    const Outcome other = InChild([] { PFM1__Raise(nullptr, 0xABC); }, {{{"WXR_RAS1", "ERROR"}}});
    EXPECT_TRUE(other.exited(255)) << other.describe();
    EXPECT_TRUE(has_record(other.out, R"(wxrpf1r,\d+,"PFM1__Raise"\) )"
                                      R"(Unhandled exception: Status\(00000ABC\))"))
        << other.out;
}

// Another thread's record would mean a jump onto that thread's stack: the
// raise becomes a release out of order in the caller's own region.
TEST(Frames, AnotherThreadsRecordIsRefused) {
    const Outcome o = InChild([] {
        // The other thread lives on meanwhile (an ended thread's record is
        // the next thread's).
        static std::atomic<PFM1C_tab_t *> other{nullptr};
        static std::atomic<int> done{0};
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void *) -> void * {
                other = PFM1_Thread();
                while (!done)
                    usleep(1000);
                return nullptr;
            },
            nullptr);
        while (other == nullptr)
            usleep(1000);
        SIG_CHECK(other != nullptr && other != PFM1_Thread());
        PFM1_frame_t frame;
        volatile uint64_t status = 0;
        PFM1_TRY(frame) {
            PFM1__Raise(other.load(), 0x5555);
        }
        PFM1_CATCH(frame) {
            status = PFM1_STATUS();
        }
        PFM1_END_TRY(frame);
        SIG_CHECK(status == PFM1_BAD_RELEASE);
        done = 1;
        pthread_join(t, nullptr);
    });
    EXPECT_CLEAN(o);
}

// A raise closes the Inhibit stretches its region's body opened, and the
// host mask comes back with them; a stretch opened before the region stays.
TEST(Frames, ARaiseClosesTheInhibitStretchesOfItsBody) {
    const Outcome o = InChild([] {
        PFM1C_tab_t *tab = PFM1_Thread();
        PFM1_Inhibit();
        PFM1_frame_t frame;
        PFM1_TRY(frame) {
            PFM1_Inhibit();
            PFM1_Inhibit();
            SIG_CHECK(tab->inhibit == 3);
            store_through_null();
        }
        PFM1_CATCH(frame) {}
        PFM1_END_TRY(frame);
        SIG_CHECK(tab->inhibit == 1 && is_blocked(SIGTERM));
        SIG1_mask_t mask = 0;
        SIG1_ProcMask(SIG1_BLOCK, nullptr, &mask);
        SIG_CHECK((mask & SIG1_MASK(SIG1_SIGTERM)) != 0); // the SIG1 mask follows
        PFM1_Allow();
        SIG_CHECK(tab->inhibit == 0 && !is_blocked(SIGTERM));
        SIG1_ProcMask(SIG1_BLOCK, nullptr, &mask);
        SIG_CHECK(mask == 0);

        PFM1_TRY(frame) {
            PFM1_Inhibit();
            PFM1__Raise(nullptr, 9);
        }
        PFM1_CATCH(frame) {}
        PFM1_END_TRY(frame);
        SIG_CHECK(tab->inhibit == 0 && !is_blocked(SIGTERM) && !is_blocked(SIGUSR1));
    });
    EXPECT_CLEAN(o);
}

// A fault while the thread holds a library lock is never jumped out of:
// the lock would stay held for ever. The process ends by the signal instead.
TEST(Frames, AFaultInsideALibraryLockEndsTheProcess) {
    const Outcome o = InChild([] {
        static BSS1_lock_t lock;
        PFM1_frame_t frame;
        PFM1_TRY(frame) {
            BSS1_GetLock(&lock);
            store_through_null();
        }
        PFM1_CATCH(frame) {
            std::fputs("resumed\n", stderr);
        }
        PFM1_END_TRY(frame);
    });
    EXPECT_TRUE(o.killed_by(SIGSEGV)) << o.describe();
    EXPECT_EQ(o.err.find("resumed"), std::string::npos);
    EXPECT_NE(o.err.find(", in a library lock ******"), std::string::npos) << o.err;
}

// PFM1_Thread never returns null: without memory for a record the process
// ends with the message, for each allocation that can fail.
TEST(Frames, NoMemoryForAThreadRecordEndsWithTheMessage) {
    int ended = 0;
    for (int64_t n = 0;; ++n) {
        ASSERT_LT(n, 100);
        const Outcome o = InChild([n]() mutable {
            PFM1_Thread(); // the process state, and the first thread's record
            pthread_t t;
            pthread_create(
                &t, nullptr,
                [](void *argument) -> void * {
                    BSS1_ThreadID(); // (the runtime ends the process without one)
                    wxr_test::FailAllocation(*static_cast<int64_t *>(argument));
                    PFM1C_tab_t *tab = PFM1_Thread();
                    const bool failed = wxr_test::Disarm();
                    SIG_CHECK(tab != nullptr && tab->top == &tab->base);
                    std::fputs(failed ? "failed\n" : "made\n", stderr);
                    return nullptr;
                },
                &n);
            pthread_join(t, nullptr);
        });
        // A failure the record survives (the signal services' thread state
        // is only bookkeeping); the armed failure not reached: all tried.
        if (o.exited(0) && o.err == "failed\n") continue;
        if (o.exited(0)) {
            EXPECT_EQ(o.err, "made\n");
            break;
        }
        ++ended;
        EXPECT_TRUE(o.killed_by(SIGABRT)) << n << ": " << o.describe();
        EXPECT_NE(o.out.find("PFM1_Thread: no memory for a thread record\n"), std::string::npos)
            << n << ": " << o.describe();
    }
    EXPECT_GE(ended, 2); // the thread's context and its block at least
}

} // namespace
