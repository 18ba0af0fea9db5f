// SPDX-License-Identifier: Apache-2.0
// Process descriptors, one-time initialisation and deferred epilogs.
//
// A once slot moves 0 -> k (in progress under once-lock entry k) -> -(k + 1)
// (done), each move made under the pool lock (entry 0's lock). The pool lock
// also guards the free list of entries, `in_progress` and the epilog list.
// A thread that finds a slot in progress waits on one condition variable tied
// to the pool lock until the slot turns negative: it never blocks on the
// entry itself, which may meanwhile have been freed and handed to another
// slot.
#include "runtime/internal.h"

#include <cstdio>
#include <cstdlib>

WXRSS_usd_t *WXRSS_USD = nullptr;
int32_t WXRSS_USDFOUND = 0;

namespace {

constinit WXRSS_usd_t usd_record{};
constinit pthread_cond_t slot_completed = PTHREAD_COND_INITIALIZER;
constinit int32_t pool_limit = WXRSS_ONCE_LIMIT;

[[noreturn]] void recursion(const char *unit, int32_t line, uint64_t self, const WXRSS_once_t &e) {
    std::printf("%s(%d)-%08lX-%s(%d): constructor recursion\n", unit, line,
                static_cast<unsigned long>(self), e.unit, e.line);
    std::fflush(stdout);
    std::abort();
}

void run_epilogs(WXRSS_epilog_t *node) {
    while (node != nullptr) {
        WXRSS_epilog_t *next = node->next;
        node->function(node->argument);
        std::free(node);
        node = next;
    }
}

void InitializeProcess(void *argument) {
    auto *descriptor = static_cast<BSS1_descriptor_t *>(argument);
    void *state;
    void *cell;
    if (descriptor->size != 0) {
        state = BSS1_ProcessStg(descriptor->size, 0);
        if (state == nullptr) std::abort();
    } else {
        cell = &cell;
        state = &cell;
    }
    if (descriptor->constructor != nullptr) descriptor->constructor(state);
    std::atomic_ref(descriptor->resolved.state)
        .store(descriptor->size != 0 ? state : cell, std::memory_order_release);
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
    int32_t k = slot.load(std::memory_order_acquire);
    if (k < 0) return argument;

    WXRSS_usd_t *usd = wxrss_usd();
    const uint64_t self = BSS1_ThreadID();
    // Only this thread can have stored itself as the owner, so the unlocked
    // test is exact for the recursion it looks for.
    if (k > 0 && std::atomic_ref(usd->once_locks[k].owner).load(std::memory_order_relaxed) == self)
        recursion(unit, line, self, usd->once_locks[k]);

    BSS1_lock_t &pool = usd->once_locks[0].lock;
    BSS1_GetLock(&pool);
    int32_t v = slot.load(std::memory_order_relaxed);
    if (v < 0) {
        BSS1_ReleaseLock(&pool);
        return argument;
    }
    if (v > 0) {
        WXRSS_once_t &running = usd->once_locks[v];
        if (std::atomic_ref(running.owner).load(std::memory_order_relaxed) == self) {
            BSS1_ReleaseLock(&pool);
            recursion(unit, line, self, running);
        }
        while (slot.load(std::memory_order_relaxed) >= 0)
            pthread_cond_wait(&slot_completed, &pool.mutex);
        BSS1_ReleaseLock(&pool);
        return argument;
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

    BSS1_GetLock(&entry.lock);
    function(argument);
    BSS1_ReleaseLock(&entry.lock);

    BSS1_GetLock(&pool);
    slot.store(-(v + 1), std::memory_order_release);
    std::atomic_ref(entry.owner).store(0, std::memory_order_relaxed);
    WXRSS_epilog_t *epilogs = nullptr;
    if (--usd->in_progress == 0) {
        epilogs = usd->epilog_list;
        usd->epilog_list = nullptr;
    }
    entry.next_free = usd->free_slot;
    usd->free_slot = v;
    pthread_cond_broadcast(&slot_completed);
    BSS1_ReleaseLock(&pool);

    run_epilogs(epilogs);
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
