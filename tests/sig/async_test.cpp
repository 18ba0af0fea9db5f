// SPDX-License-Identifier: Apache-2.0
// Asynchronous signals and threads: a signal raised in the thread that
// receives it, inhibited threads passed over (the host delivers to another
// or keeps the signal pending until the last PFM1_Allow), nested Inhibit and
// Allow counted by the thread's own depth, a thread holding a library lock
// never jumped out of, the search for a thread handler, and the signals no
// handler takes. Each case runs in a child with threads of its own.
#include "support.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace sig_test;

namespace {

using namespace std::chrono_literals;

// Waits until `done` holds, for at most ten seconds.
template <typename Done> bool eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A thread that opens a region (after inhibiting `inhibit` times and
// allowing `allow` times) and waits in it until told to leave. `status` is
// what the region ended with: 0 when it was left normally.
struct Worker {
    int inhibit = 0;
    int allow = 0;
    std::atomic<int> ready{0};
    std::atomic<int> leave{0};
    std::atomic<int> resumed{0};
    std::atomic<uint64_t> status{0};
    std::atomic<int> allows{0}; // further Allows asked for while waiting
    std::atomic<int> allowed{0};
    pthread_t thread{};

    static void *run(void *argument) {
        auto *w = static_cast<Worker *>(argument);
        for (int i = 0; i < w->inhibit; ++i)
            PFM1_Inhibit();
        for (int i = 0; i < w->allow; ++i)
            PFM1_Allow();
        PFM1_frame_t frame;
        PFM1_TRY(frame) {
            w->ready = 1;
            while (!w->leave) {
                if (w->allows > w->allowed) {
                    w->allowed = w->allowed + 1;
                    PFM1_Allow();
                }
                usleep(500);
            }
        }
        PFM1_CATCH(frame) {
            w->status = PFM1_STATUS();
            w->resumed = 1;
        }
        PFM1_END_TRY(frame);
        // Out of the region it takes no more signals.
        PFM1_Inhibit();
        while (!w->leave)
            usleep(500);
        return nullptr;
    }
    void start() {
        pthread_create(&thread, nullptr, run, this);
        SIG_CHECK(eventually([this] { return ready.load() == 1; }));
    }
    void stop() {
        leave = 1;
        pthread_join(thread, nullptr);
    }
};

// The main thread of every case keeps out of the way of process-directed
// signals, once it has started its threads (a thread starts with the mask of
// the thread that made it).
void main_inhibits() {
    PFM1_Inhibit();
}

TEST(Async, ASignalSentToAThreadInARegionIsRaisedThere) {
    const Outcome o = InChild([] {
        Worker w;
        w.start();
        main_inhibits();
        pthread_kill(w.thread, SIGTERM);
        SIG_CHECK(eventually([&] { return w.resumed.load() == 1; }));
        SIG_CHECK(w.status == PFM1_FAULT_TERMINATE);
        pthread_kill(w.thread, SIGUSR1); // (inhibited now: stays pending)
        w.stop();
    });
    EXPECT_CLEAN(o);
}

// Patterns of Inhibit and Allow: only threads at depth 0 take the signal.
TEST(Async, InhibitedThreadsArePassedOver) {
    const Outcome o = InChild([] {
        Worker once, nested, free;
        once.inhibit = 1;
        nested.inhibit = 2;
        nested.allow = 1; // still inhibited: depth 1
        once.start();
        nested.start();
        free.start();
        main_inhibits();
        kill(getpid(), SIGTERM);
        SIG_CHECK(eventually([&] { return free.resumed.load() == 1; }));
        SIG_CHECK(free.status == PFM1_FAULT_TERMINATE);
        usleep(20000);
        SIG_CHECK(once.resumed == 0 && nested.resumed == 0);

        // The nested thread's last Allow makes it eligible.
        nested.allows = 1;
        SIG_CHECK(eventually([&] { return nested.allowed.load() == 1; }));
        kill(getpid(), SIGINT);
        SIG_CHECK(eventually([&] { return nested.resumed.load() == 1; }));
        SIG_CHECK(nested.status == PFM1_FAULT_TERMINATE && once.resumed == 0);
        for (Worker *w : {&once, &nested, &free})
            w->stop();
        SIG_CHECK(once.status == 0);
    });
    EXPECT_CLEAN(o);
}

// With every thread inhibited a signal stays pending; the first Allow that
// brings a thread to depth 0 lets it in, there and then.
TEST(Async, APendingSignalArrivesAtTheLastAllow) {
    const Outcome o = InChild([] {
        Worker a, b;
        a.inhibit = b.inhibit = 2;
        a.start();
        b.start();
        main_inhibits();
        kill(getpid(), SIGTERM);
        pthread_kill(b.thread, SIGHUP);
        usleep(20000);
        SIG_CHECK(a.resumed == 0 && b.resumed == 0);
        a.allows = 1; // depth 1: nothing yet
        SIG_CHECK(eventually([&] { return a.allowed.load() == 1; }));
        usleep(20000);
        SIG_CHECK(a.resumed == 0);
        a.allows = 2;
        SIG_CHECK(eventually([&] { return a.resumed.load() == 1; }));
        SIG_CHECK(a.allowed == 2 && a.status == PFM1_FAULT_TERMINATE);
        // The signal sent to b waits for b alone.
        usleep(20000);
        SIG_CHECK(b.resumed == 0);
        b.allows = 2;
        SIG_CHECK(eventually([&] { return b.resumed.load() == 1; }));
        SIG_CHECK(b.allowed == 2 && b.status == PFM1_FAULT_TERMINATE);
        a.stop();
        b.stop();
    });
    EXPECT_CLEAN(o);
}

// A thread holding a library lock is never jumped out of: the signal waits
// until the lock is released, or goes to another thread.
TEST(Async, AThreadHoldingALibraryLockIsNeverJumpedOutOf) {
    const Outcome o = InChild([] {
        static BSS1_lock_t lock, inner;
        static std::atomic<int> holding{0}, release{0}, released{0}, resumed{0};
        static std::atomic<uint64_t> status{0};
        static std::atomic<int> round{0};
        auto holder = [](void *) -> void * {
            for (int r = 1; r <= 2; ++r) {
                PFM1_frame_t frame;
                PFM1_TRY(frame) {
                    BSS1_GetLock(&lock);
                    BSS1_GetLock(&inner);
                    holding = r;
                    while (release < r)
                        usleep(500);
                    BSS1_ReleaseLock(&inner);
                    released = r; // one lock still held
                    usleep(20000);
                    released = r + 10;
                    BSS1_ReleaseLock(&lock);
                    // In the second round nothing is pending any more.
                    while (round < r)
                        usleep(500);
                }
                PFM1_CATCH(frame) {
                    status = PFM1_STATUS();
                    resumed = r;
                }
                PFM1_END_TRY(frame);
            }
            return nullptr;
        };
        pthread_t t;
        pthread_create(&t, nullptr, holder, nullptr);
        Worker free; // waits in its region from the start
        free.start();
        main_inhibits();

        // Sent to the holder itself: it arrives when the last lock goes.
        SIG_CHECK(eventually([] { return holding.load() == 1; }));
        pthread_kill(t, SIGTERM);
        usleep(20000);
        release = 1;
        SIG_CHECK(eventually([] { return resumed.load() == 1; }));
        SIG_CHECK(released == 11 && status == PFM1_FAULT_TERMINATE);

        // Sent to the process while the holder holds its lock and a free
        // thread waits in a region: the free thread takes it.
        SIG_CHECK(eventually([] { return holding.load() == 2; }));
        kill(getpid(), SIGUSR1);
        SIG_CHECK(eventually([&] { return free.resumed.load() == 1; }));
        SIG_CHECK(free.status == PFM1_FAULT_OTHER);
        release = 2;
        SIG_CHECK(eventually([] { return released.load() == 12; }));
        round = 2;
        pthread_join(t, nullptr);
        SIG_CHECK(resumed == 1); // the second round ended normally
        free.stop();
    });
    EXPECT_CLEAN(o);
}

std::atomic<pthread_t> handled_on{};
std::atomic<int> custom_calls{0};
void custom(int32_t signal) {
    SIG_CHECK(signal == SIG1_SIGUSR1 || signal == SIG1_SIGALRM || signal == SIG1_SIGCHLD);
    handled_on = pthread_self();
    ++custom_calls;
}

// A handler set with PFM1_Signal by the first thread in the ring runs in
// the thread that received the signal; when its owner is inhibited no
// handler applies, and the signal is raised as PFM1_NO_HANDLER unless it is
// one that is ignored then.
TEST(Async, ThreadHandlersAreFoundInRingOrder) {
    const Outcome o = InChild([] {
        static std::atomic<int> phase{0}, set{0};
        pthread_t owner;
        pthread_create(
            &owner, nullptr,
            [](void *) -> void * {
                PFM1_Signal(SIG1_SIGUSR1, custom);
                PFM1_Signal(SIG1_SIGALRM, custom);
                PFM1_Signal(SIG1_SIGCHLD, custom);
                set = 1;
                while (phase < 1)
                    usleep(500);
                PFM1_Inhibit();
                set = 2;
                while (phase < 2)
                    usleep(500);
                return nullptr;
            },
            nullptr);
        SIG_CHECK(eventually([] { return set.load() == 1; }));
        Worker w;
        w.start();
        main_inhibits();
        pthread_kill(w.thread, SIGUSR1);
        SIG_CHECK(eventually([] { return custom_calls == 1; }));
        SIG_CHECK(pthread_equal(handled_on.load(), w.thread) && w.resumed == 0);

        phase = 1;
        SIG_CHECK(eventually([] { return set.load() == 2; }));
        pthread_kill(w.thread, SIGCHLD); // ignored: no handler applies
        usleep(20000);
        SIG_CHECK(w.resumed == 0 && custom_calls == 1);
        pthread_kill(w.thread, SIGALRM);
        SIG_CHECK(eventually([&] { return w.resumed.load() == 1; }));
        SIG_CHECK(w.status == PFM1_NO_HANDLER && custom_calls == 1);
        phase = 2;
        pthread_join(owner, nullptr);
        w.stop();
    });
    EXPECT_CLEAN(o);
}

} // namespace
