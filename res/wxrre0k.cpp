// SPDX-License-Identifier: Apache-2.0
// Marking an RCB scheduled for destruction.
#include "res/internal.h"
#include "runtime/internal.h"

int32_t WXRRE_KillRCB(WXRRE_rvt_t *rvt, WXRRE_rcb_t *rcb) {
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
    return marked ? 1 : 0;
}
