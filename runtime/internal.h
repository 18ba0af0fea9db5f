// SPDX-License-Identifier: Apache-2.0
// What the process runtime's units share: the USD record that anchors
// one-time initialisation and process storage, the thread-context records,
// the sleep deadline and a guard for lock records.
#pragma once

#include "bss1.h"

#include <atomic>
#include <cstdint>

// Entry 0's lock is the pool lock; entries 1 to 63 are handed to
// initialisations in progress.
inline constexpr int32_t WXRSS_ONCE_ENTRIES = 64;
inline constexpr int32_t WXRSS_ONCE_LIMIT = 63;

// Entry 0's lock is the pool lock. The other entries' locks are kept for the
// record's layout only: nobody takes them, since waiters wait on the pool.
struct WXRSS_once_t {
    BSS1_lock_t lock;
    uint64_t owner; // thread running the constructor under this entry; read without a lock
    const char *unit;
    int32_t line;
    int32_t next_free;
};

struct WXRSS_epilog_t {
    WXRSS_epilog_t *next;
    BSS1_function_t function;
    void *argument;
};

// A chunk of process storage. The header takes the first 32 bytes; the free
// bytes are always the one gap [low, low + available).
struct WXRSS_chunk_t {
    WXRSS_chunk_t *next;
    uint32_t size;
    uint32_t available;
    char *low;
};
inline constexpr uint32_t WXRSS_CHUNK_HEADER = 32;
static_assert(sizeof(WXRSS_chunk_t) <= WXRSS_CHUNK_HEADER);

struct WXRSS_usd_t {
    BSS1_lock_t storage_lock;
    WXRSS_once_t once_locks[WXRSS_ONCE_ENTRIES];
    WXRSS_epilog_t *epilog_list;
    uint32_t in_progress;
    int32_t free_slot;
    int32_t high_slot;
    char *program_path;
    char *task_name;
    char *arguments;
    WXRSS_chunk_t *chunk_list;
};

extern WXRSS_usd_t *WXRSS_USD;
extern int32_t WXRSS_USDFOUND;
WXRSS_usd_t *WXRSS_LocateUSD();

inline WXRSS_usd_t *wxrss_usd() {
    return std::atomic_ref(WXRSS_USDFOUND).load(std::memory_order_acquire)
               ? std::atomic_ref(WXRSS_USD).load(std::memory_order_relaxed)
               : WXRSS_LocateUSD();
}

// Thread context: `capacity` slots follow the header in the same allocation.
struct WXRSS_thread_block_t {
    WXRSS_thread_block_t *next;
    void *data;
    BSS1_descriptor_t *descriptor;
};

struct WXRSS_thread_context_t {
    uint64_t capacity; // always a multiple of 8
    WXRSS_thread_block_t **slots;
    WXRSS_thread_block_t *blocks; // newest first
};

// The absolute deadline of a sleep of `milliseconds` started at `now`.
BSS1_time_t WXRSS_SleepDeadline(BSS1_time_t now, uint32_t milliseconds);

// Library locks the calling thread holds or waits for: BSS1_GetLock counts
// before it takes the mutex, BSS1_ReleaseLock after it gives it back. The
// signal code reads it (in signal context, on the same thread) so that it
// never jumps out of a thread that holds one; when it keeps a signal pending
// for that reason it sets `on_last_release`, which the last release calls.
struct WXRSS_held_locks_t {
    uint32_t count;
    void (*on_last_release)();
};
extern constinit thread_local WXRSS_held_locks_t WXRSS_HeldLocks
    __attribute__((tls_model("initial-exec")));

// Only the thread itself changes the count, so plain loads and stores do;
// the fences order them against a signal handler on the same thread.
inline void WXRSS_HoldLock() {
    std::atomic_ref count(WXRSS_HeldLocks.count);
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

inline void WXRSS_DropLock() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::atomic_ref count(WXRSS_HeldLocks.count);
    const uint32_t left = count.load(std::memory_order_relaxed) - 1;
    count.store(left, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::atomic_ref hook(WXRSS_HeldLocks.on_last_release);
    if (left == 0 && hook.load(std::memory_order_relaxed) != nullptr) [[unlikely]] {
        void (*call)() = hook.exchange(nullptr, std::memory_order_relaxed);
        if (call != nullptr) call();
    }
}

// Writes `value` at `to` in upper-case hexadecimal, at least `digits` long
// (at most 16), and returns the end. No library call, so that signal
// handlers and the record path may use it alike.
inline char *WXRSS_PutHex(char *to, uint64_t value, int digits) {
    char scratch[16];
    int n = 0;
    do {
        scratch[n++] = "0123456789ABCDEF"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    while (n < digits && n < 16)
        scratch[n++] = '0';
    while (n > 0)
        *to++ = scratch[--n];
    return to;
}

// RAII guard for a BSS1_lock_t.
class WXRSS_LockGuard {
  public:
    explicit WXRSS_LockGuard(BSS1_lock_t &lock) : lock_(lock) { BSS1_GetLock(&lock_); }
    ~WXRSS_LockGuard() { BSS1_ReleaseLock(&lock_); }
    WXRSS_LockGuard(const WXRSS_LockGuard &) = delete;
    WXRSS_LockGuard &operator=(const WXRSS_LockGuard &) = delete;

  private:
    BSS1_lock_t &lock_;
};
