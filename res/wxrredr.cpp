// SPDX-License-Identifier: Apache-2.0
// RES1_Drop: gives back one use, destroying the resource when it was the last
// use of a resource scheduled for destruction.
#include "res/internal.h"

WXRRE_UNIT("wxrredr");

uint32_t RES1_Drop(uint32_t handle) {
    RAS1_ENTRY(trace, "RES1_Drop", RAS1_PUBLIC);
    WXRRE_rvt_t *rvt = WXRRE_LocateRVT("wxrredr", __LINE__);
    if (rvt == nullptr) return STC1_NotThere;
    WXRRE_rcb_t *rcb = WXRRE_Slot(rvt, handle);
    if (rcb == nullptr) return STC1_NotThere;

    // The common case in one step: a valid handle of a resource that keeps a
    // use afterwards, or is not scheduled, and writes no messages. Everything
    // else takes the use and gives back two, as the slow path below.
    auto word = WXRRE_Word(rcb);
    uint64_t seen = word.load(std::memory_order_acquire);
    for (;;) {
        if (WXRRE_HandleOf(seen) != handle) return STC1_NotThere;
        const uint32_t state = WXRRE_StateOf(seen);
        const uint32_t uses = state / WXRRE_USE;
        if ((state & (WXRRE_STATE_TYPE | WXRRE_STATE_DEBUG)) != 0 || uses == 0 ||
            (uses == 1 && (state & WXRRE_STATE_SCHEDULED) != 0))
            break;
        if (word.compare_exchange_weak(seen, seen - (uint64_t{WXRRE_USE} << 32),
                                       std::memory_order_acq_rel, std::memory_order_acquire))
            return STC1_Success;
    }

    rcb = WXRRE_DisableRCB(rvt, handle, 1);
    if (rcb == nullptr) return STC1_NotThere;
    if ((WXRRE_StateOf(word.load(std::memory_order_relaxed)) & WXRRE_STATE_TYPE) != 0) {
        WXRRE_Drop(rvt, rcb, 1);
        return STC1_BadObject;
    }
    if (WXRRE_Debugged(rcb)) {
        const WXRRE_identity_t id = WXRRE_IdentityOf(rcb);
        RAS1_Printf(&trace, __LINE__, WXRRE_IDENTITY ", drop\n", WXRRE_IDENTITY_ARGUMENTS(id));
    }
    WXRRE_Drop(rvt, rcb, 2);
    return STC1_Success;
}
