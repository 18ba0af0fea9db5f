// SPDX-License-Identifier: Apache-2.0
// Handing out RCBs: from the free list, or from a new page of 16 slots.
#include "res/internal.h"
#include "runtime/internal.h"

#include <cstring>

namespace {

// Pages are aligned to the slot size so that every RCB has a cache line of
// its own: threads using different handles never share one.
constexpr uint64_t page_alignment = 64;

// A new page entered at `page_count`, its slots given their base handles and
// all but the last put on the free list in slot order; returns the last.
// Lock held.
WXRRE_rcb_t *new_page(WXRRE_rvt_t *rvt) {
    const uint64_t index = rvt->page_count;
    if (index >= rvt->page_limit) return nullptr;
    auto *block = static_cast<char *>(BSS1_ProcessStg(rvt->page_size + page_alignment - 16, 0));
    if (block == nullptr) return nullptr;
    char *page = reinterpret_cast<char *>(
        (reinterpret_cast<uintptr_t>(block) + page_alignment - 1) & ~(page_alignment - 1));
    std::memset(page, 0, rvt->page_size);
    WXRRE_rcb_t *previous = nullptr;
    WXRRE_rcb_t *last = nullptr;
    for (uint64_t slot = 0; slot < rvt->per_page; ++slot) {
        auto *rcb = reinterpret_cast<WXRRE_rcb_t *>(page + slot * rvt->slot_size);
        const uint32_t base =
            static_cast<uint32_t>(slot + (index << rvt->page_shift)) | rvt->initial;
        rcb->word = WXRRE_MakeWord(base, 0);
        if (slot + 1 == rvt->per_page) {
            last = rcb;
        } else if (previous == nullptr) {
            rcb->next = rvt->free;
            rvt->free = rcb;
            previous = rcb;
        } else {
            rcb->next = previous->next;
            previous->next = rcb;
            previous = rcb;
        }
    }
    rvt->pages[index] = page;
    std::atomic_ref(rvt->page_count).store(index + 1, std::memory_order_release);
    return last;
}

} // namespace

WXRRE_rcb_t *WXRRE_NewRCB(WXRRE_rvt_t *rvt, void *object, WXRRE_type_t *type, uint32_t flags) {
    WXRSS_LockGuard guard(rvt->lock);
    WXRRE_rcb_t *rcb = rvt->free;
    if (rcb != nullptr) {
        rvt->free = rcb->next;
        rcb->children = nullptr;
        rcb->owner = nullptr;
    } else {
        rcb = new_page(rvt);
        if (rcb == nullptr) return nullptr;
    }
    rcb->next = rcb;
    rcb->previous = rcb;
    rcb->object = object;
    rcb->type = type;
    // The object and type are in place before the handle becomes valid, so a
    // thread that takes a use (without the lock) finds them.
    auto word = WXRRE_Word(rcb);
    const uint32_t handle = WXRRE_HandleOf(word.load(std::memory_order_relaxed));
    const uint32_t live = (handle & rvt->active) != 0 ? handle : handle + rvt->active;
    word.store(WXRRE_MakeWord(live, WXRRE_USE | flags), std::memory_order_release);
    return rcb;
}
