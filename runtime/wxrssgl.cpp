// SPDX-License-Identifier: Apache-2.0
// Locks: records valid when zero, initialised on first use under one gate.
#include "runtime/internal.h"

#include <cstring>

namespace {

pthread_mutex_t WXRSSGL__Gate;
pthread_once_t WXRSSGL__Once = PTHREAD_ONCE_INIT;
// Mirrors WXRSSGL__Once so that the once-check on the fast path is one load,
// not a call into the platform.
constinit int32_t gate_ready = 0;

void InitGate() {
    pthread_mutex_init(&WXRSSGL__Gate, nullptr);
    std::atomic_ref(gate_ready).store(1, std::memory_order_release);
}

// The first use of a record: made under the gate, then taken. Kept out of
// line so that the exported entry point stays one test and a tail call.
[[gnu::noinline, gnu::cold]] void initialise_and_take(BSS1_lock_t *lock) {
    // The gate is needed only to initialise a record, and any record that
    // reads as initialised was initialised after the gate was made.
    if (!std::atomic_ref(gate_ready).load(std::memory_order_acquire))
        pthread_once(&WXRSSGL__Once, InitGate);
    pthread_mutex_lock(&WXRSSGL__Gate);
    if (!std::atomic_ref(lock->initialised).load(std::memory_order_relaxed))
        BSS1_InitializeLock(lock);
    pthread_mutex_unlock(&WXRSSGL__Gate);
    pthread_mutex_lock(&lock->mutex);
}

} // namespace

constinit thread_local WXRSS_held_locks_t WXRSS_HeldLocks
    __attribute__((tls_model("initial-exec"))) = {0, nullptr};

void BSS1_InitializeLock(BSS1_lock_t *lock) {
    pthread_mutex_init(&lock->mutex, nullptr);
    // Published only once the mutex exists: a reader that sees 1 may lock it.
    std::atomic_ref(lock->initialised).store(1, std::memory_order_release);
}

void BSS1_GetLock(BSS1_lock_t *lock) {
    // Counted before the mutex is taken, so that a signal arriving while the
    // thread waits for it is kept pending like one arriving while it holds it.
    WXRSS_HoldLock();
    if (!std::atomic_ref(lock->initialised).load(std::memory_order_acquire)) [[unlikely]]
        return initialise_and_take(lock);
    pthread_mutex_lock(&lock->mutex);
}

void BSS1_ReleaseLock(BSS1_lock_t *lock) {
    pthread_mutex_unlock(&lock->mutex);
    WXRSS_DropLock();
}

void BSS1_DestroyLock(BSS1_lock_t *lock) {
    pthread_mutex_destroy(&lock->mutex);
    std::memset(static_cast<void *>(lock), 0, sizeof *lock);
}
