// SPDX-License-Identifier: Apache-2.0
// Marking an RCB scheduled for destruction.
#include "res/internal.h"
#include "runtime/internal.h"

WXRRE_UNIT("wxrre0k");

int32_t WXRRE_KillRCB(WXRRE_rvt_t *rvt, WXRRE_rcb_t *rcb) {
    RAS1_ENTRY(trace, "WXRRE_KillRCB", RAS1_RESTRICTED);
    bool marked = false;
    {
        // Under the lock, so that the final release, which sees the mark, can
        // only count the destruction down after it was counted up.
        WXRSS_LockGuard guard(rvt->lock);
        auto word = WXRRE_Word(rcb);
        uint64_t seen = word.load(std::memory_order_acquire);
        while ((WXRRE_StateOf(seen) & WXRRE_STATE_SCHEDULED) == 0) {
            if (word.compare_exchange_weak(seen, seen | uint64_t{WXRRE_STATE_SCHEDULED} << 32,
                                           std::memory_order_acq_rel, std::memory_order_acquire)) {
                marked = true;
                ++rcb->type->pending_destroy;
                break;
            }
        }
    }
    if (marked && WXRRE_Debugged(rcb)) {
        const WXRRE_identity_t id = WXRRE_IdentityOf(rcb);
        RAS1_Printf(&trace, __LINE__, WXRRE_IDENTITY ", destruction scheduled\n",
                    WXRRE_IDENTITY_ARGUMENTS(id));
    }
    return marked ? 1 : 0;
}
