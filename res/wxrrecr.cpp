// SPDX-License-Identifier: Apache-2.0
// RES1_Create: a resource of a registered type, optionally owned by another.
#include "res/internal.h"
#include "runtime/internal.h"

WXRRE_UNIT("wxrrecr");

uint32_t RES1_Create(uint32_t *handle, uint32_t type, uint32_t owner_handle, void *object) {
    RAS1_ENTRY(trace, "RES1_Create", RAS1_PUBLIC);
    if (handle == nullptr) return STC1_BadArgument;
    WXRRE_rvt_t *rvt = WXRRE_LocateRVT("wxrrecr", __LINE__);
    if (rvt == nullptr) return STC1_BadObject;

    WXRRE_rcb_t *type_rcb = WXRRE_DisableRCB(rvt, type, 1);
    if (type_rcb == nullptr) return STC1_BadObject;
    const bool is_type = (WXRRE_StateOf(WXRRE_Word(type_rcb).load(std::memory_order_relaxed)) &
                          WXRRE_STATE_TYPE) != 0;
    WXRRE_type_t *record = static_cast<WXRRE_type_t *>(type_rcb->object);
    WXRRE_Drop(rvt, type_rcb, 1);
    if (!is_type) return STC1_BadObject;

    // This use of the owner stays with the new resource for its whole life.
    WXRRE_rcb_t *owner = nullptr;
    if (owner_handle != 0) {
        owner = WXRRE_DisableRCB(rvt, owner_handle, 1);
        if (owner == nullptr) return STC1_BadArgument;
    }

    WXRRE_rcb_t *rcb = WXRRE_NewRCB(rvt, object, record, 0);
    if (rcb == nullptr) {
        if (owner != nullptr) WXRRE_Drop(rvt, owner, 1);
        return STC1_Shortage;
    }
    const uint32_t created = WXRRE_HandleOf(WXRRE_Word(rcb).load(std::memory_order_relaxed));

    bool refused = false;
    {
        WXRSS_LockGuard guard(rvt->lock);
        if (owner != nullptr) {
            if (owner->children == owner) {
                // The owner's subtree is being destroyed: the new resource
                // joins no ring and is destroyed as soon as it is dropped.
                refused = true;
            } else {
                if (WXRRE_rcb_t *first = owner->children) {
                    rcb->next = first;
                    rcb->previous = first->previous;
                    first->previous->next = rcb;
                    first->previous = rcb;
                } else {
                    owner->children = rcb;
                }
                rcb->owner = owner;
            }
        }
        ++record->active_resources;
    }
    if (refused) {
        // The owner may be waiting for exactly this use to go.
        WXRRE_Drop(rvt, owner, 1);
        RES1_Destroy(created);
    }

    if (std::atomic_ref(record->debug).load(std::memory_order_relaxed) != 0) {
        const WXRRE_identity_t id = WXRRE_IdentityOf(rcb);
        const uint64_t shown_owner = owner != nullptr && !refused ? owner_handle : 0;
        RAS1_Printf(&trace, __LINE__, WXRRE_IDENTITY ", created, owner=%08lX\n",
                    WXRRE_IDENTITY_ARGUMENTS(id), shown_owner);
        auto word = WXRRE_Word(rcb);
        uint64_t seen = word.load(std::memory_order_relaxed);
        while (!word.compare_exchange_weak(seen, seen | uint64_t{WXRRE_STATE_DEBUG} << 32,
                                           std::memory_order_acq_rel, std::memory_order_acquire)) {
        }
    }
    *handle = created;
    return STC1_Success;
}
