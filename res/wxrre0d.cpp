// SPDX-License-Identifier: Apache-2.0
// Validating a handle and taking uses of its RCB.
#include "res/internal.h"

WXRRE_rcb_t *WXRRE_DisableRCB(WXRRE_rvt_t *rvt, uint32_t handle, uint32_t count) {
    WXRRE_rcb_t *rcb = WXRRE_Slot(rvt, handle);
    if (rcb == nullptr) return nullptr;
    auto word = WXRRE_Word(rcb);
    uint64_t seen = word.load(std::memory_order_acquire);
    // The use is counted only while the slot still carries this very handle:
    // a stale or revoked handle can never add to a later resource's count.
    do {
        if (WXRRE_HandleOf(seen) != handle) return nullptr;
    } while (!word.compare_exchange_weak(seen, seen + (uint64_t{count * WXRRE_USE} << 32),
                                         std::memory_order_acq_rel, std::memory_order_acquire));
    return rcb;
}
