// SPDX-License-Identifier: Apache-2.0
// Giving back uses of an RCB: the final release of a scheduled resource, and
// the use count error.
#include "res/internal.h"
#include "runtime/internal.h"

int32_t WXRRE_EnableRCB(WXRRE_rvt_t *rvt, WXRRE_rcb_t *rcb, uint32_t count) {
    auto word = WXRRE_Word(rcb);
    uint64_t seen = word.load(std::memory_order_acquire);
    const uint32_t given = count * WXRRE_USE;
    for (;;) {
        const uint32_t handle = WXRRE_HandleOf(seen);
        const uint32_t state = WXRRE_StateOf(seen);
        if (given > (state & ~WXRRE_STATE_FLAGS)) {
            // More uses given back than recorded. The handle is revoked, once:
            // revoking a handle that is no longer active would make it valid
            // again, and with it every later handle of the slot invalid.
            if (word.compare_exchange_weak(seen, WXRRE_MakeWord(WXRRE_Revoked(handle), state),
                                           std::memory_order_acq_rel, std::memory_order_acquire))
                return 0;
            continue;
        }
        const uint32_t left = state - given;
        const bool final =
            (left & ~(WXRRE_STATE_DEBUG | WXRRE_STATE_TYPE)) == WXRRE_STATE_SCHEDULED;
        const uint64_t next = WXRRE_MakeWord(final ? WXRRE_Revoked(handle) : handle, left);
        if (word.compare_exchange_weak(seen, next, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
            if (!final) return 0;
            break;
        }
    }
    // The final release: the handle was revoked in the same step as the last
    // use went, so nobody can take a new one.
    WXRSS_LockGuard guard(rvt->lock);
    --rcb->type->pending_destroy;
    --rcb->type->active_resources;
    return 1;
}
