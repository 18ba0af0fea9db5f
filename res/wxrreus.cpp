// SPDX-License-Identifier: Apache-2.0
// RES1_Use: proves a handle valid and of its type, and keeps its object alive.
#include "res/internal.h"

WXRRE_UNIT("wxrreus");

uint32_t RES1_Use(uint32_t handle, uint32_t type, void **object) {
    RAS1_ENTRY(trace, "RES1_Use", RAS1_PUBLIC);
    if (object != nullptr) *object = nullptr;
    WXRRE_rvt_t *rvt = WXRRE_LocateRVT("wxrreus", __LINE__);
    if (rvt == nullptr) return STC1_NotThere;
    WXRRE_rcb_t *rcb = WXRRE_DisableRCB(rvt, handle, 1);
    if (rcb == nullptr) return STC1_NotThere;
    if (rcb->type->handle != type) {
        // This use may be the last of a resource scheduled meanwhile: giving
        // it back completes that destruction.
        WXRRE_Drop(rvt, rcb, 1);
        return STC1_Authority;
    }
    if (WXRRE_Debugged(rcb)) {
        const WXRRE_identity_t id = WXRRE_IdentityOf(rcb);
        RAS1_Printf(&trace, __LINE__, WXRRE_IDENTITY ", use\n", WXRRE_IDENTITY_ARGUMENTS(id));
    }
    if (object != nullptr) *object = rcb->object;
    return STC1_Success;
}
