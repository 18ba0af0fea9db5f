// SPDX-License-Identifier: Apache-2.0
// Giving back uses of an RCB: the final release of a scheduled resource, and
// the use count error.
#include "res/internal.h"
#include "runtime/internal.h"

WXRRE_UNIT("wxrre0e");

int32_t WXRRE_EnableRCB(WXRRE_rvt_t *rvt, WXRRE_rcb_t *rcb, uint32_t count) {
    RAS1_ENTRY(trace, "WXRRE_EnableRCB", RAS1_RESTRICTED);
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
            if (!word.compare_exchange_weak(seen, WXRRE_MakeWord(WXRRE_Revoked(handle), state),
                                            std::memory_order_acq_rel, std::memory_order_acquire))
                continue;
            if ((state & WXRRE_STATE_DEBUG) != 0 || (RAS1_FLAGS(trace) & RAS1_ANY) != 0) {
                // Shown as it was before the revocation.
                WXRSS_LockGuard guard(rvt->lock);
                const WXRRE_identity_t id = WXRRE_IdentityAt(rcb, handle, state);
                RAS1_Printf(&trace, __LINE__, WXRRE_IDENTITY ", use count error\n",
                            WXRRE_IDENTITY_ARGUMENTS(id));
            }
            return 0;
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
    if (WXRRE_Debugged(rcb)) {
        const WXRRE_identity_t id = WXRRE_IdentityOf(rcb);
        RAS1_Printf(&trace, __LINE__, WXRRE_IDENTITY ", destruction underway\n",
                    WXRRE_IDENTITY_ARGUMENTS(id));
    }
    return 1;
}
