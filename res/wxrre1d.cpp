// SPDX-License-Identifier: Apache-2.0
// Completing destruction: each final release runs the destructor, returns
// the slot to the free list and gives back the use the resource held of its
// owner, which may release the owner in turn.
#include "res/internal.h"
#include "runtime/internal.h"

void WXRRE_Drop(WXRRE_rvt_t *rvt, WXRRE_rcb_t *rcb, uint32_t count) {
    while (rcb != nullptr) {
        // Read while the uses given back below still keep the RCB.
        WXRRE_rcb_t *owner = rcb->owner;
        if (WXRRE_EnableRCB(rvt, rcb, count) == 0) return;
        if (RES1_destructor_t destructor = rcb->type->destructor) destructor(rcb->object);
        {
            WXRSS_LockGuard guard(rvt->lock);
            rcb->next = rvt->free;
            rvt->free = rcb;
        }
        rcb = owner;
        count = 1;
    }
}
