// SPDX-License-Identifier: Apache-2.0
// RES1_Register: a resource type, its record and its own RCB.
#include "res/internal.h"
#include "runtime/internal.h"

#include <cstring>

namespace {

// Longer names are refused as if no storage could be had for them, so that
// the size of the block cannot wrap.
constexpr uint64_t longest_name = UINT32_MAX;

} // namespace

uint32_t RES1_Register(uint32_t *type, RES1_destructor_t destructor, const char *name,
                       uint64_t length) {
    if (type == nullptr) return STC1_BadArgument;
    WXRRE_rvt_t *rvt = WXRRE_LocateRVT("wxrrere", __LINE__);
    if (rvt == nullptr || length > longest_name) return STC1_Shortage;
    if (name == nullptr) length = 0;

    auto *record = static_cast<WXRRE_type_t *>(BSS1_ProcessStg(sizeof(WXRRE_type_t) + length, 0));
    if (record == nullptr) return STC1_Shortage;
    char *copy = reinterpret_cast<char *>(record + 1);
    if (length != 0) std::memcpy(copy, name, length);
    record->name = copy;
    record->name_length = length;
    record->destructor = destructor;

    // A type RCB is its own owner and keeps no use: it is never destroyed.
    WXRRE_rcb_t *rcb = WXRRE_NewRCB(rvt, record, record, WXRRE_STATE_TYPE);
    if (rcb == nullptr) return STC1_Shortage;
    rcb->owner = rcb;
    record->rcb = rcb;
    record->handle = WXRRE_HandleOf(WXRRE_Word(rcb).load(std::memory_order_relaxed));
    WXRRE_EnableRCB(rvt, rcb, 1);

    {
        WXRSS_LockGuard guard(rvt->lock);
        record->next = rvt->types;
        rvt->types = record;
    }
    *type = record->handle;
    return STC1_Success;
}
