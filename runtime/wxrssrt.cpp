// SPDX-License-Identifier: Apache-2.0
// Process descriptors, one-time initialisation and deferred epilogs.
//
// A once slot moves 0 -> k (in progress under once-lock entry k) -> -(k + 1)
// (done), each move made under the pool lock (entry 0's lock). The pool lock
// also guards the free list of entries, `in_progress` and the epilog list.
//
// No lock is held while a function runs: the entry records who runs it (for
// the recursion check) and where it was called, and a thread that finds the
// slot in progress waits on one condition variable tied to the pool lock
// until the slot changes. Holding a lock across the function would order
// every entry lock before the locks of the initialisations nested inside it;
// entries are reused by whatever slot comes next, so two nestings could pair
// the same two entries both ways, and a lock-order checker would rightly call
// that a cycle. The entries' own lock records are therefore never taken.
//
// A thread that ends inside the function (pthread_exit, cancellation) gives
// the initialisation up, as pthread_once does: a cleanup handler returns the
// entry and sets the slot back to 0, and one of the threads waiting, or the
// next caller, runs the function afresh.
#include "runtime/internal.h"
#include "runtime/list.h"

#include <cstdio>
#include <cstdlib>

WXRSS_usd_t *WXRSS_USD = nullptr;
int32_t WXRSS_USDFOUND = 0;

namespace {

constinit WXRSS_usd_t usd_record{};
constinit pthread_cond_t slot_changed = PTHREAD_COND_INITIALIZER;
constinit int32_t pool_limit = WXRSS_ONCE_LIMIT;

// The slot value once the function under entry v has returned.
constexpr int32_t done_under(int32_t v) {
    return -(v + 1);
}
constexpr int32_t not_started = 0;

[[noreturn]] void recursion(const char *unit, int32_t line, uint64_t self, const WXRSS_once_t &e) {
    std::printf("%s(%d)-%08lX-%s(%d): constructor recursion\n", unit, line,
                static_cast<unsigned long>(self), e.unit, e.line);
    std::fflush(stdout);
    std::abort();
}

bool owned_by(const WXRSS_once_t &entry, uint64_t self) {
    return std::atomic_ref(const_cast<uint64_t &>(entry.owner)).load(std::memory_order_relaxed) ==
           self;
}

void run_epilogs(WXRSS_epilog_t *list) {
    WXRSS_ReleaseList(list, [](WXRSS_epilog_t *node) {
        node->function(node->argument);
        std::free(node);
    });
}

// An initialisation whose function is running: what ending it needs.
struct running_t {
    int32_t *once;
    int32_t entry;
};

// Ends the initialisation under `r.entry` with the slot at `outcome` (done, or
// not started when the function was given up) and returns the entry to the
// free list. Returns the epilogs to run when no initialisation is in
// progress any more.
WXRSS_epilog_t *finish(const running_t &r, int32_t outcome) {
    WXRSS_usd_t *usd = wxrss_usd();
    WXRSS_once_t &entry = usd->once_locks[r.entry];
    BSS1_lock_t &pool = usd->once_locks[0].lock;
    BSS1_GetLock(&pool);
    std::atomic_ref(*r.once).store(outcome, std::memory_order_release);
    std::atomic_ref(entry.owner).store(0, std::memory_order_relaxed);
    WXRSS_epilog_t *epilogs = nullptr;
    if (--usd->in_progress == 0) {
        epilogs = usd->epilog_list;
        usd->epilog_list = nullptr;
    }
    entry.next_free = usd->free_slot;
    usd->free_slot = r.entry;
    pthread_cond_broadcast(&slot_changed);
    BSS1_ReleaseLock(&pool);
    return epilogs;
}

// The cleanup handler of a thread that ends inside the function.
void give_up(void *argument) {
    run_epilogs(finish(*static_cast<running_t *>(argument), not_started));
}

void InitializeProcess(void *argument) {
    auto *descriptor = static_cast<BSS1_descriptor_t *>(argument);
    void *state;
    if (descriptor->size != 0) {
        state = BSS1_ProcessStg(descriptor->size, 0);
        if (state == nullptr) std::abort();
        if (descriptor->constructor != nullptr) descriptor->constructor(state);
    } else {
        // The cell points at itself until the constructor stores the state.
        // A constructor that stores nothing (or none at all) leaves a
        // component without state: null, never the cell's own address, which
        // is gone once this function returns.
        void *cell = &cell;
        if (descriptor->constructor != nullptr) descriptor->constructor(&cell);
        state = cell == static_cast<void *>(&cell) ? nullptr : cell;
    }
    std::atomic_ref(descriptor->resolved.state).store(state, std::memory_order_release);
}

} // namespace

WXRSS_usd_t *WXRSS_LocateUSD() {
    // Any thread may get here first, several at once: both words only ever
    // take one value.
    std::atomic_ref(WXRSS_USD).store(&usd_record, std::memory_order_relaxed);
    std::atomic_ref(WXRSS_USDFOUND).store(1, std::memory_order_release);
    return &usd_record;
}

void *BSS1_InitializeOnce(int32_t *once, BSS1_function_t function, void *argument, const char *unit,
                          int32_t line) {
    std::atomic_ref slot(*once);
    const int32_t k = slot.load(std::memory_order_acquire);
    if (k < 0) return argument;

    WXRSS_usd_t *usd = wxrss_usd();
    const uint64_t self = BSS1_ThreadID();
    // Only this thread can have stored itself as the owner, so the unlocked
    // test is exact for the recursion it looks for.
    if (k > 0 && owned_by(usd->once_locks[k], self))
        recursion(unit, line, self, usd->once_locks[k]);

    BSS1_lock_t &pool = usd->once_locks[0].lock;
    BSS1_GetLock(&pool);
    int32_t v;
    while ((v = slot.load(std::memory_order_relaxed)) != not_started) {
        if (v < 0) {
            BSS1_ReleaseLock(&pool);
            return argument;
        }
        if (owned_by(usd->once_locks[v], self)) {
            BSS1_ReleaseLock(&pool);
            recursion(unit, line, self, usd->once_locks[v]);
        }
        // Woken by every completion; the slot may also go back to 0, when the
        // thread running the function ended, and then this one runs it.
        pthread_cond_wait(&slot_changed, &pool.mutex);
    }

    if (usd->free_slot == 0 && usd->high_slot >= pool_limit) {
        BSS1_ReleaseLock(&pool);
        std::printf("%s(%d)-%08lX: lock pool exhausted\n", unit, line,
                    static_cast<unsigned long>(self));
        std::fflush(stdout);
        std::abort();
    }
    ++usd->in_progress;
    if (usd->free_slot != 0) {
        v = usd->free_slot;
        usd->free_slot = usd->once_locks[v].next_free;
    } else {
        v = ++usd->high_slot;
    }
    WXRSS_once_t &entry = usd->once_locks[v];
    entry.unit = unit;
    entry.line = line;
    std::atomic_ref(entry.owner).store(self, std::memory_order_relaxed);
    slot.store(v, std::memory_order_relaxed);
    BSS1_ReleaseLock(&pool);

    running_t running{once, v};
    pthread_cleanup_push(give_up, &running);
    function(argument);
    pthread_cleanup_pop(0);

    run_epilogs(finish(running, done_under(v)));
    return argument;
}

void BSS1_InitializeEpilog(BSS1_function_t function, void *argument) {
    WXRSS_usd_t *usd = wxrss_usd();
    BSS1_lock_t &pool = usd->once_locks[0].lock;
    BSS1_GetLock(&pool);
    if (usd->in_progress == 0) {
        BSS1_ReleaseLock(&pool);
        function(argument);
        return;
    }
    auto *node = static_cast<WXRSS_epilog_t *>(std::malloc(sizeof(WXRSS_epilog_t)));
    if (node != nullptr) {
        *node = {usd->epilog_list, function, argument};
        usd->epilog_list = node;
    }
    BSS1_ReleaseLock(&pool);
}

void *BSS1_ResolveProcess(BSS1_descriptor_t *descriptor, const char *unit, int32_t line) {
    if (std::atomic_ref(descriptor->once).load(std::memory_order_acquire) >= 0)
        BSS1_InitializeOnce(&descriptor->once, InitializeProcess, descriptor, unit, line);
    return std::atomic_ref(descriptor->resolved.state).load(std::memory_order_acquire);
}
