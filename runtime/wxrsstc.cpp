// SPDX-License-Identifier: Apache-2.0
// Thread context: state blocks per thread and thread descriptor.
//
// A thread's context is a slot vector indexed by the descriptors' thread slot
// numbers, plus the list of its blocks, newest first. Only the owning thread
// touches it (the key destructor runs in the ending thread too), so no lock
// guards it; the context is replaced by a larger one when a descriptor with a
// higher slot number is resolved, and blocks never move.
//
// The thread key, whose destructor drops the context of a thread that ends
// without BSS1_EndThread, the count of slot numbers handed out and its lock
// are part of the basic-services state.
#include "runtime/state.h"
#include "runtime/internal.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t slot_granule = 8;
// The state follows the block header, 16-byte aligned like process storage.
constexpr size_t block_header = (sizeof(WXRSS_thread_block_t) + 15) & ~size_t{15};

// The calling thread's context. The key holds it too, for its destructor; this
// copy only spares the fast path a call. Both change together in set_context.
constinit thread_local WXRSS_thread_context_t *thread_context
    __attribute__((tls_model("initial-exec"))) = nullptr;

void set_context(const WXRSS_cvt_t *cvt, WXRSS_thread_context_t *context) {
    pthread_setspecific(cvt->thread_key, context);
    thread_context = context;
}

WXRSS_cvt_t *basic_services() {
    return WXRSS_LocateCVT("wxrsstc", __LINE__);
}

void InitializeContext(void *argument) {
    auto *descriptor = static_cast<BSS1_descriptor_t *>(argument);
    WXRSS_cvt_t *cvt = basic_services();
    WXRSS_LockGuard guard(cvt->thread_lock);
    std::atomic_ref(descriptor->resolved.slot).store(++cvt->slot_count, std::memory_order_relaxed);
}

uint64_t slot_of(const BSS1_descriptor_t *descriptor) {
    return std::atomic_ref(const_cast<BSS1_descriptor_t *>(descriptor)->resolved.slot)
        .load(std::memory_order_relaxed);
}

WXRSS_thread_context_t *current() {
    return thread_context;
}

// Replaces `old` (which may be null) by a context with room for slot n.
WXRSS_thread_context_t *grow(WXRSS_cvt_t *cvt, WXRSS_thread_context_t *old, uint64_t n) {
    const uint64_t capacity = (n + slot_granule - 1) / slot_granule * slot_granule;
    auto *context = static_cast<WXRSS_thread_context_t *>(
        std::calloc(1, sizeof(WXRSS_thread_context_t) + capacity * sizeof(void *)));
    if (context == nullptr) return nullptr;
    context->capacity = capacity;
    context->slots = reinterpret_cast<WXRSS_thread_block_t **>(context + 1);
    if (old != nullptr) {
        std::memcpy(context->slots, old->slots, old->capacity * sizeof(void *));
        context->blocks = old->blocks;
        std::free(old);
    }
    set_context(cvt, context);
    return context;
}

// The drop under way in this thread: the rest of the round being destroyed
// and the block whose destructor is running. A drop asked for while one is
// under way (by a destructor) returns at once; the one under way finishes the
// work.
struct drop_t {
    bool under_way;
    int rounds;
    WXRSS_thread_block_t *pending;
    WXRSS_thread_block_t *destroying;
};
constinit thread_local drop_t drop __attribute__((tls_model("initial-exec"))) = {};

void free_block(WXRSS_thread_block_t *block) {
    current()->slots[slot_of(block->descriptor) - 1] = nullptr;
    std::free(block);
}

// The cleanup handler of a thread that ends inside a destructor (it called
// BSS1_EndThread or pthread_exit, or was cancelled). The block whose
// destructor ended the thread goes; the rest of the round goes back behind
// any blocks made meanwhile, and the drop stops. The key still holds the
// context, so the platform's key destructor resumes the drop, with the count
// of rounds kept.
void drop_interrupted(void *) {
    WXRSS_thread_context_t *context = current();
    if (drop.destroying != nullptr) free_block(drop.destroying);
    WXRSS_thread_block_t **tail = &context->blocks;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = drop.pending;
    drop = {false, drop.rounds + 1, nullptr, nullptr};
}

// Destroys the blocks newest first. The key keeps pointing at the context
// while destructors run, so that a destructor that resolves a descriptor gets
// a live block; such new blocks are destroyed in a further round, and the
// rounds are bounded as the platform bounds its key-destructor rounds.
// Blocks still left after the last round are freed without their destructor.
// Out of line: the cleanup handler's jump buffer is best kept in a frame of
// its own.
[[gnu::noinline]] void destroy_blocks() {
    pthread_cleanup_push(drop_interrupted, nullptr);
    // A destructor may grow the context (replacing it), so it is read afresh.
    for (; current()->blocks != nullptr; ++drop.rounds) {
        drop.pending = current()->blocks;
        current()->blocks = nullptr;
        while (WXRSS_thread_block_t *block = drop.pending) {
            drop.pending = block->next;
            const BSS1_descriptor_t *descriptor = block->descriptor;
            if (drop.rounds < PTHREAD_DESTRUCTOR_ITERATIONS && descriptor->destructor != nullptr) {
                drop.destroying = block;
                descriptor->destructor(block->data);
                drop.destroying = nullptr;
            }
            free_block(block);
        }
    }
    pthread_cleanup_pop(0);
}

void drop_context(WXRSS_thread_context_t *context) {
    if (drop.under_way) return;
    WXRSS_cvt_t *cvt = basic_services();
    set_context(cvt, context);
    drop.under_way = true;
    destroy_blocks();
    drop = {};
    std::free(current());
    set_context(cvt, nullptr);
}

} // namespace

void *BSS1_ResolveThread(BSS1_descriptor_t *descriptor, const char *unit, int32_t line) {
    if (std::atomic_ref(descriptor->once).load(std::memory_order_acquire) >= 0)
        BSS1_InitializeOnce(&descriptor->once, InitializeContext, descriptor, unit, line);
    const uint64_t n = slot_of(descriptor);

    WXRSS_thread_context_t *context = current();
    if (context != nullptr && context->capacity >= n) {
        if (WXRSS_thread_block_t *block = context->slots[n - 1]) return block->data;
    } else {
        // A thread with a context has met the basic services already; only a
        // first or growing context needs them.
        context = grow(basic_services(), context, n);
        if (context == nullptr) return nullptr;
    }

    if (descriptor->size > SIZE_MAX - block_header) return nullptr;
    auto *block = static_cast<WXRSS_thread_block_t *>(std::malloc(block_header + descriptor->size));
    if (block == nullptr) return nullptr;
    if (descriptor->size != 0) {
        block->data = reinterpret_cast<char *>(block) + block_header;
        std::memset(block->data, 0, descriptor->size);
    } else {
        block->data = &block->data;
    }
    block->descriptor = descriptor;
    block->next = context->blocks;
    context->blocks = block;
    context->slots[n - 1] = block;
    if (descriptor->constructor != nullptr) descriptor->constructor(block->data);
    return block->data;
}

void BSS1__DropThread(void *context) {
    if (context == nullptr) {
        context = current();
        if (context == nullptr) return;
    }
    drop_context(static_cast<WXRSS_thread_context_t *>(context));
}

void BSS1_EndThread() {
    BSS1__DropThread(nullptr);
    pthread_exit(nullptr);
}
