// SPDX-License-Identifier: Apache-2.0
// RES1_Destroy: schedules a resource and its whole subtree for destruction.
#include "res/internal.h"
#include "runtime/internal.h"

namespace {

// Takes one use of an RCB that is known to exist, whatever its handle. Lock
// held.
void pin(WXRRE_rcb_t *rcb) {
    WXRRE_Word(rcb).fetch_add(uint64_t{WXRRE_USE} << 32, std::memory_order_acq_rel);
}

} // namespace

uint32_t RES1_Destroy(uint32_t handle) {
    WXRRE_rvt_t *rvt = WXRRE_LocateRVT("wxrrede", __LINE__);
    if (rvt == nullptr) return STC1_NotThere;
    WXRRE_rcb_t *rcb = WXRRE_DisableRCB(rvt, handle, 1);
    if (rcb == nullptr) return STC1_NotThere;
    if ((WXRRE_StateOf(WXRRE_Word(rcb).load(std::memory_order_relaxed)) & WXRRE_STATE_TYPE) != 0) {
        WXRRE_Drop(rvt, rcb, 1);
        return STC1_BadObject;
    }
    const uint32_t status = WXRRE_KillRCB(rvt, rcb) != 0 ? STC1_Success : STC1_Warning;

    // The subtree is flattened into one ring under the lock, and every member
    // is pinned with a use there. While pinned, no member can be freed and no
    // member's links change (nothing joins a ring whose owner has begun its
    // destruction, and only rings are ever spliced), so the walk below stays
    // on the ring whatever the destructors it triggers, or other threads, do.
    WXRRE_rcb_t *first = nullptr;
    uint64_t members = 0;
    {
        WXRSS_LockGuard guard(rvt->lock);
        if (rcb->children != rcb) {
            if (WXRRE_rcb_t *owner = rcb->owner) {
                if (rcb->next == rcb) {
                    owner->children = nullptr;
                } else {
                    rcb->previous->next = rcb->next;
                    rcb->next->previous = rcb->previous;
                    owner->children = rcb->next;
                }
                rcb->next = rcb;
                rcb->previous = rcb;
            }
            first = rcb->children;
            if (first != nullptr) {
                WXRRE_rcb_t *member = first;
                do {
                    WXRRE_rcb_t *ring = member->children;
                    if (ring != nullptr && ring != member) {
                        // The member's children are visited right after it.
                        WXRRE_rcb_t *last = ring->previous;
                        last->next = member->next;
                        member->next->previous = last;
                        member->next = ring;
                        ring->previous = member;
                    }
                    member->children = member;
                    pin(member);
                    ++members;
                    member = member->next;
                } while (member != first);
            }
            rcb->children = rcb;
        }
    }

    // Parents come before their children on the ring, but each child holds a
    // use of its parent, so destructors still run leaves first.
    WXRRE_rcb_t *member = first;
    for (uint64_t i = 0; i < members; ++i) {
        WXRRE_rcb_t *next = member->next;
        if ((WXRRE_HandleOf(WXRRE_Word(member).load(std::memory_order_acquire)) & rvt->active) != 0)
            WXRRE_KillRCB(rvt, member);
        WXRRE_Drop(rvt, member, 1);
        member = next;
    }

    WXRRE_Drop(rvt, rcb, 1);
    return status;
}
