// SPDX-License-Identifier: Apache-2.0
// What the resource manager's units share: the resource vector table (RVT),
// resource control blocks (RCBs) and type records, and the internal
// operations on RCBs.
//
// Locking. The RVT's lock guards the free list, the page table's growth, the
// type list, every type record's counters, and every RCB's links (owner,
// children, next, previous). An RCB's handle and state share one 64-bit word
// that is only ever changed by compare-and-swap, so that taking a use checks
// the handle and counts the use in one step: RES1_Use and RES1_Drop of a live
// handle take no lock, and threads working on different handles never meet.
// Every transition that must agree with the counters (marking, the final
// release, the free list) also takes the lock. No lock is held while a
// destructor runs.
#pragma once

#include "bss1.h"
#include "ras1.h"
#include "res1.h"

#include <atomic>
#include <bit>
#include <cstdint>

struct WXRRE_type_t;

// A resource control block, in a 64-byte slot of a page.
struct WXRRE_rcb_t {
    // The slot's handle (low half) and the state (high half): the state is
    // the use count times 8 plus the WXRRE_STATE_ flags.
    uint64_t word;
    void *object;       // the caller's object; a type RCB's is its type record
    WXRRE_type_t *type; // the type record
    WXRRE_rcb_t *owner; // null, or the owner (a type RCB is its own owner)
    // First RCB of the ring of resources this one owns, or null; the RCB
    // itself once the destruction of its subtree has begun.
    WXRRE_rcb_t *children;
    WXRRE_rcb_t *next; // next sibling in the owner's ring; the free list's link
    WXRRE_rcb_t *previous;
};
// The word holds the record's first two fields in their order: handle at
// offset 0, state at offset 4.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(WXRRE_rcb_t) == 56);

inline constexpr uint32_t WXRRE_STATE_SCHEDULED = 0x1; // destruction scheduled
inline constexpr uint32_t WXRRE_STATE_DEBUG = 0x2;     // messages on for this resource
inline constexpr uint32_t WXRRE_STATE_TYPE = 0x4;      // the RCB of a registered type
inline constexpr uint32_t WXRRE_STATE_FLAGS = 0x7;
inline constexpr uint32_t WXRRE_USE = 8; // one use in the state

// A resource type; the name follows the record in the same block of process
// storage. Never freed.
struct WXRRE_type_t {
    WXRRE_type_t *next; // the next (older) type
    WXRRE_rcb_t *rcb;   // the type's own RCB
    uint32_t handle;    // the type handle
    const char *name;   // not terminated
    uint64_t name_length;
    RES1_destructor_t destructor;
    int32_t debug;             // set through RES1_DEBUG; read without the lock
    uint32_t pending_destroy;  // resources scheduled and not yet destroyed
    uint32_t active_resources; // resources created and not yet destroyed
};

// The resource vector table, one per process, allocated in one piece with its
// page table from process storage.
struct WXRRE_rvt_t {
    BSS1_lock_t lock;
    WXRRE_rcb_t *free;
    char **pages; // page_limit page pointers, right after the header
    uint32_t slot_mask;
    uint32_t page_mask;
    uint32_t active;  // "ActiveHandle"
    uint32_t initial; // "InitHandle": the process number << 21
    // "Index": pages allocated so far. Written under the lock with release
    // after the page's entry, read without it with acquire.
    uint64_t page_count;
    uint64_t page_size;  // "Page"
    uint64_t slot_size;  // "Size"
    uint64_t per_page;   // "PerPage"
    uint64_t page_limit; // "IndexLimit"
    uint64_t page_shift; // "IndexOffset"
    WXRRE_type_t *types; // newest first
};

// The pointer cell through which every operation finds the RVT; it holds null
// when the RVT could not be built, and every operation then fails cleanly.
extern BSS1_descriptor_t WXRRE_RVTPTR_t_BSS1__P;
void WXRRE_Initialize(void *cell);

inline WXRRE_rvt_t *WXRRE_LocateRVT(const char *unit, int32_t line) {
    return static_cast<WXRRE_rvt_t *>(bss1_resolve_inline(&WXRRE_RVTPTR_t_BSS1__P, unit, line));
}

// ---- the handle and state word ------------------------------------------------

inline std::atomic_ref<uint64_t> WXRRE_Word(WXRRE_rcb_t *rcb) {
    return std::atomic_ref<uint64_t>(rcb->word);
}
inline constexpr uint32_t WXRRE_HandleOf(uint64_t word) {
    return static_cast<uint32_t>(word);
}
inline constexpr uint32_t WXRRE_StateOf(uint64_t word) {
    return static_cast<uint32_t>(word >> 32);
}
inline constexpr uint64_t WXRRE_MakeWord(uint32_t handle, uint32_t state) {
    return uint64_t{state} << 32 | handle;
}
// The handle after revocation: active cleared and the generation advanced,
// once; a handle that is not active stays as it is.
inline constexpr uint32_t WXRRE_Revoked(uint32_t handle) {
    return (handle & RES1_HANDLE_ACTIVE) != 0 ? handle + RES1_HANDLE_ACTIVE : handle;
}

// The RCB that `handle` names if it were valid: its active bit set and its
// page allocated. Null otherwise. Whether the RCB still carries that handle
// is for the caller to check against its word.
inline WXRRE_rcb_t *WXRRE_Slot(WXRRE_rvt_t *rvt, uint32_t handle) {
    if ((handle & rvt->active) == 0) return nullptr;
    const uint64_t page = (handle >> rvt->page_shift) & rvt->page_mask;
    if (page >= std::atomic_ref(rvt->page_count).load(std::memory_order_acquire)) return nullptr;
    return reinterpret_cast<WXRRE_rcb_t *>(rvt->pages[page] +
                                           (handle & rvt->slot_mask) * rvt->slot_size);
}

// ---- messages ----------------------------------------------------------------------

// Every message about a resource starts with its identity: the type's name,
// the handle, the state word and the object.
#define WXRRE_IDENTITY "%.*s::0x%08lX::%08X::%p"
#define WXRRE_IDENTITY_ARGUMENTS(id)                                                               \
    (id).name_length, (id).name, (id).handle, (id).state, (id).object

struct WXRRE_identity_t {
    int64_t name_length;
    const char *name;
    uint64_t handle;
    uint32_t state;
    void *object;
};

// The identity with the handle and state given: as they were at a step.
inline WXRRE_identity_t WXRRE_IdentityAt(WXRRE_rcb_t *rcb, uint32_t handle, uint32_t state) {
    return {static_cast<int64_t>(rcb->type->name_length), rcb->type->name, handle, state,
            rcb->object};
}

inline WXRRE_identity_t WXRRE_IdentityOf(WXRRE_rcb_t *rcb) {
    const uint64_t word = WXRRE_Word(rcb).load(std::memory_order_acquire);
    return WXRRE_IdentityAt(rcb, WXRRE_HandleOf(word), WXRRE_StateOf(word));
}

inline bool WXRRE_Debugged(WXRRE_rcb_t *rcb) {
    return (WXRRE_StateOf(WXRRE_Word(rcb).load(std::memory_order_acquire)) & WXRRE_STATE_DEBUG) !=
           0;
}

// The unit record of the resource manager's units.
#define WXRRE_UNIT(name) RAS1_UNIT(name, "1.1", "RES1", RAS1_KERNEL | RAS1_OBJECT, vzbld00)

// ---- operations on RCBs ---------------------------------------------------------

// Validates `handle` and takes `count` uses of its RCB; null when the handle
// is not valid.
WXRRE_rcb_t *WXRRE_DisableRCB(WXRRE_rvt_t *rvt, uint32_t handle, uint32_t count);

// Gives back `count` uses. Returns 1 when this was the final release of a
// resource scheduled for destruction (its handle is revoked from here on and
// its type's counters are down), else 0. More uses than recorded are a use
// count error: the handle is revoked and nothing else changes.
int32_t WXRRE_EnableRCB(WXRRE_rvt_t *rvt, WXRRE_rcb_t *rcb, uint32_t count);

// Marks the RCB scheduled for destruction; 1 when it was not marked before.
int32_t WXRRE_KillRCB(WXRRE_rvt_t *rvt, WXRRE_rcb_t *rcb);

// Hands out an RCB for `object` of `type` holding one use, with the extra
// state `flags`, its handle made valid; null when no slot can be had (no
// storage, or the page table is full).
WXRRE_rcb_t *WXRRE_NewRCB(WXRRE_rvt_t *rvt, void *object, WXRRE_type_t *type, uint32_t flags);

// Gives back `count` uses and completes every destruction that this releases,
// up the owner chain: destructor, then the slot back to the free list.
void WXRRE_Drop(WXRRE_rvt_t *rvt, WXRRE_rcb_t *rcb, uint32_t count);
