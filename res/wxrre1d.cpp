// SPDX-License-Identifier: Apache-2.0
// Completing destruction: each final release runs the destructor, returns
// the slot to the free list and gives back the use the resource held of its
// owner, which may release the owner in turn.
#include "res/internal.h"
#include "runtime/internal.h"

WXRRE_UNIT("wxrre1d");

void WXRRE_Drop(WXRRE_rvt_t *rvt, WXRRE_rcb_t *rcb, uint32_t count) {
    RAS1_ENTRY(trace, "WXRRE_Drop", RAS1_RESTRICTED);
    while (rcb != nullptr) {
        // Read while the uses given back below still keep the RCB.
        WXRRE_rcb_t *owner = rcb->owner;
        if (WXRRE_EnableRCB(rvt, rcb, count) == 0) return;
        if (RES1_destructor_t destructor = rcb->type->destructor) destructor(rcb->object);
        if (WXRRE_Debugged(rcb)) {
            const WXRRE_identity_t id = WXRRE_IdentityOf(rcb);
            RAS1_Printf(&trace, __LINE__, WXRRE_IDENTITY ", destroyed\n",
                        WXRRE_IDENTITY_ARGUMENTS(id));
        }
        {
            WXRSS_LockGuard guard(rvt->lock);
            rcb->next = rvt->free;
            rvt->free = rcb;
        }
        rcb = owner;
        count = 1;
    }
}
