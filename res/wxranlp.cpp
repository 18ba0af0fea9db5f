// SPDX-License-Identifier: Apache-2.0
// Anchors and aliases: the component's process state (NewPAB, DeletePAB,
// wxranlp), the anchor list (wxranfi, wxranbu), the anchor operations and
// the alias operations. The component has no trace points.
//
// An anchor is one heap block: the record, the storage made for it (if any),
// then the name. The list is a ring whose anchor is the process state's own
// link, guarded by the state's lock.
#include "anc1.h"
#include "bss1.h"
#include "res1.h"
#include "rsn1.h"
#include "runtime/internal.h"
#include "runtime/list.h"
#include "stc1.h"

#include <cstring>

struct ANC1_anchor_t {
    WXRSS_ring_t link; // next, previous
    ANC1_name_t name;  // text: the copy of the name at the end of the block
    void *address;
    uint64_t block_size;
};

struct ANC1_pab_t {
    WXRSS_ring_t anchors; // the list's end marker: the state itself
    BSS1_lock_t lock;
    uint32_t alias_type; // "ANC1_Alias"; 0 if it could not be registered
};

namespace {

constexpr char alias_type_name[] = "ANC1_Alias";

void NewPAB(void *state) {
    auto *pab = static_cast<ANC1_pab_t *>(state);
    WXRSS_RingInit(&pab->anchors);
    BSS1_InitializeLock(&pab->lock);
    if (RES1_Register(&pab->alias_type, nullptr, alias_type_name, sizeof alias_type_name - 1) !=
        STC1_Success)
        pab->alias_type = 0;
}

void DeletePAB(void *state) {
    auto *pab = static_cast<ANC1_pab_t *>(state);
    while (!WXRSS_RingEmpty(&pab->anchors)) {
        auto *anchor = WXRSS_RingOwner<ANC1_anchor_t>(pab->anchors.next);
        WXRSS_RingRemove(&anchor->link);
        uint32_t reason;
        BSS1_FreeMem(anchor->block_size, anchor, &reason);
    }
}

constinit BSS1_descriptor_t ANC1_pab_t_BSS1__P =
    BSS1_DESCRIPTOR_INIT(sizeof(ANC1_pab_t), NewPAB, DeletePAB);

ANC1_pab_t *wxranlp() {
    return static_cast<ANC1_pab_t *>(bss1_resolve_inline(&ANC1_pab_t_BSS1__P, "wxranlp", __LINE__));
}

ANC1_anchor_t *wxranfi(ANC1_pab_t *pab, const ANC1_name_t &name) {
    for (WXRSS_ring_t *l = pab->anchors.next; l != &pab->anchors; l = l->next) {
        auto *anchor = WXRSS_RingOwner<ANC1_anchor_t>(l);
        if (anchor->name.length == name.length &&
            std::memcmp(anchor->name.text, name.text, static_cast<size_t>(name.length)) == 0)
            return anchor;
    }
    return nullptr;
}

// Appends an anchor for `name` with `size` zero-filled bytes of storage
// (none for 0); null when no memory. The size fits with the name (checked).
ANC1_anchor_t *wxranbu(ANC1_pab_t *pab, const ANC1_name_t &name, uint64_t size) {
    const auto length = static_cast<uint64_t>(name.length);
    const uint64_t block_size = sizeof(ANC1_anchor_t) + size + length;
    void *block = nullptr;
    uint32_t reason;
    if (BSS1_GetMem(block_size, &block, &reason) != STC1_Success) return nullptr;
    std::memset(block, 0, sizeof(ANC1_anchor_t) + size);
    auto *anchor = static_cast<ANC1_anchor_t *>(block);
    char *storage = reinterpret_cast<char *>(anchor + 1);
    char *text = storage + size;
    std::memcpy(text, name.text, length);
    anchor->name = {text, name.length, name.length};
    anchor->address = size != 0 ? storage : nullptr;
    anchor->block_size = block_size;
    WXRSS_RingInsertBefore(&pab->anchors, &anchor->link);
    return anchor;
}

// A name the operations can read: a length of 0 to 32,767 and text for it.
bool valid(const ANC1_name_t &name) {
    return name.length >= 0 && (name.length == 0 || name.text != nullptr);
}

uint32_t answer(uint32_t *reason, uint32_t status, uint32_t why) {
    if (reason != nullptr) *reason = why;
    return status;
}

} // namespace

uint32_t ANC1_Initialize(void) {
    wxranlp();
    return STC1_Success;
}

uint32_t ANC1_Terminate(void) {
    return STC1_Success;
}

uint32_t ANC1_SaveAnchorAddress(ANC1_name_t name, void *address, uint32_t *reason) {
    if (!valid(name)) return answer(reason, STC1_BadArgument, RSN1_Length);
    ANC1_pab_t *pab = wxranlp();
    WXRSS_LockGuard guard(pab->lock);
    if (wxranfi(pab, name) != nullptr) return answer(reason, STC1_Duplicate, RSN1_Prior);
    ANC1_anchor_t *anchor = wxranbu(pab, name, 0);
    if (anchor == nullptr) return answer(reason, STC1_Shortage, RSN1_Storage);
    anchor->address = address;
    return answer(reason, STC1_Success, RSN1_NoError);
}

uint32_t ANC1_LocateAnchorAddress(ANC1_name_t name, void **address, uint32_t *reason) {
    if (address != nullptr) *address = nullptr;
    if (!valid(name)) return answer(reason, STC1_BadArgument, RSN1_Length);
    ANC1_pab_t *pab = wxranlp();
    WXRSS_LockGuard guard(pab->lock);
    const ANC1_anchor_t *anchor = wxranfi(pab, name);
    if (anchor == nullptr) return answer(reason, STC1_NotThere, RSN1_NotFound);
    if (address != nullptr) *address = anchor->address;
    return answer(reason, STC1_Success, RSN1_NoError);
}

uint32_t ANC1_LocateCreateAnchor(ANC1_name_t name, uint64_t size, void **address,
                                 uint32_t *reason) {
    if (address != nullptr) *address = nullptr;
    if (!valid(name)) return answer(reason, STC1_BadArgument, RSN1_Length);
    ANC1_pab_t *pab = wxranlp();
    WXRSS_LockGuard guard(pab->lock);
    if (const ANC1_anchor_t *anchor = wxranfi(pab, name)) {
        if (address != nullptr) *address = anchor->address;
        return answer(reason, STC1_Success, RSN1_NoError);
    }
    // The block holds the record, the storage and the name: refuse a size
    // whose total would wrap.
    if (size > UINT64_MAX - sizeof(ANC1_anchor_t) - static_cast<uint64_t>(name.length))
        return answer(reason, STC1_BadArgument, RSN1_Size);
    const ANC1_anchor_t *anchor = wxranbu(pab, name, size);
    if (anchor == nullptr) return answer(reason, STC1_Shortage, RSN1_Storage);
    if (address != nullptr) *address = anchor->address;
    return answer(reason, STC1_Warning, RSN1_NotFound);
}

uint32_t ANC1_ForgetAnchorAddress(ANC1_name_t name, uint32_t *reason) {
    if (!valid(name)) return answer(reason, STC1_BadArgument, RSN1_Length);
    ANC1_pab_t *pab = wxranlp();
    ANC1_anchor_t *anchor;
    {
        WXRSS_LockGuard guard(pab->lock);
        anchor = wxranfi(pab, name);
        if (anchor == nullptr) return answer(reason, STC1_NotThere, RSN1_NotFound);
        WXRSS_RingRemove(&anchor->link);
    }
    uint32_t why = RSN1_NoReason;
    const uint32_t status = BSS1_FreeMem(anchor->block_size, anchor, &why);
    return answer(reason, status, why);
}

uint32_t ANC1_ReserveAlias(uint32_t *handle, void *value) {
    const ANC1_pab_t *pab = wxranlp();
    if (handle == nullptr) return STC1_BadArgument;
    *handle = 0;
    if (pab->alias_type == 0) return STC1_SystemError;
    const uint32_t status = RES1_Create(handle, pab->alias_type, 0, value);
    if (status == STC1_Success) RES1_Drop(*handle); // idle until released
    return status;
}

uint32_t ANC1_ConvertAlias(uint32_t handle, void **value) {
    const ANC1_pab_t *pab = wxranlp();
    void *object = nullptr;
    const uint32_t status = RES1_Use(handle, pab->alias_type, &object);
    if (status == STC1_Success) RES1_Drop(handle);
    if (value != nullptr) *value = object;
    return status;
}

uint32_t ANC1_ReleaseAlias(uint32_t handle) {
    const ANC1_pab_t *pab = wxranlp();
    void *object = nullptr;
    const uint32_t status = RES1_Use(handle, pab->alias_type, &object);
    if (status != STC1_Success) return status;
    RES1_Destroy(handle);
    RES1_Drop(handle);
    return STC1_Success;
}
