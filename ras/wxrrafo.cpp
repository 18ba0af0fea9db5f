// SPDX-License-Identifier: Apache-2.0
// Filter operations by identifier: RAS1_SetFilter, RAS1_QueryFilter,
// RAS1_SuspendFilter, RAS1_ResumeFilter and RAS1_DestroyFilter.
#include "ras/internal.h"

#include <cstdlib>

namespace {

// The filter with `identifier`; the component lock is held.
WXRRA_fdb_t *find(WXRRA_cvt_t *cvt, uint32_t identifier) {
    // The ring's head, cvt->filters, is no filter itself, so the walk starts after it and ends on
    // coming back to it; an empty ring gives null. The result stays valid only while the lock is
    // held, since RAS1_DestroyFilter can free the filter afterwards.
    for (WXRSS_ring_t *l = cvt->filters.next; l != &cvt->filters; l = l->next) {
        auto *f = WXRSS_RingOwner<WXRRA_fdb_t>(l);
        if (f->identifier == identifier) return f;
    }
    return nullptr;
}

enum class activity { suspend, resume };

uint32_t set_active(uint32_t identifier, activity to) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrafo", __LINE__);
    WXRSS_LockGuard guard(cvt->lock);
    WXRRA_fdb_t *f = find(cvt, identifier);
    if (f == nullptr) return STC1_NotThere;
    // Suspending zeroes only active_weight; weight keeps its value, from which a resume restores
    // it.
    const uint64_t weight = to == activity::suspend ? 0 : f->weight;
    // Both sides equal means nothing to do. With weight 5 in force, a suspend compares true with
    // false and goes on; a second one compares true with true and returns STC1_Warning, the ring
    // untouched.
    if ((to == activity::suspend) == (f->active_weight == 0)) return STC1_Warning;
    WXRSS_RingRemove(&f->link);
    f->active_weight = weight;
    WXRRA_EnqueueFDB(cvt, f);
    return STC1_Success;
}

} // namespace

uint32_t RAS1_SetFilter(uint32_t identifier, uint32_t *previous, uint32_t trace_class) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrafo", __LINE__);
    const uint32_t value = WXRRA_Complete(trace_class, nullptr);
    WXRSS_LockGuard guard(cvt->lock);
    WXRRA_fdb_t *f = find(cvt, identifier);
    if (f == nullptr) return STC1_NotThere;
    if (previous != nullptr) *previous = f->trace_class;
    // Setting the value already in force skips WXRRA_Advance; *previous is filled in either way.
    if (f->trace_class != value) {
        f->trace_class = value;
        WXRRA_Advance(cvt);
    }
    return STC1_Success;
}

uint32_t RAS1_QueryFilter(uint32_t identifier, uint32_t *trace_class) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrafo", __LINE__);
    WXRSS_LockGuard guard(cvt->lock);
    WXRRA_fdb_t *f = find(cvt, identifier);
    if (f == nullptr) return STC1_NotThere;
    // An unknown identifier is reported ahead of a null trace_class.
    if (trace_class == nullptr) return STC1_BadArgument;
    *trace_class = f->trace_class;
    return STC1_Success;
}

uint32_t RAS1_SuspendFilter(uint32_t identifier) {
    return set_active(identifier, activity::suspend);
}

uint32_t RAS1_ResumeFilter(uint32_t identifier) {
    return set_active(identifier, activity::resume);
}

uint32_t RAS1_DestroyFilter(uint32_t identifier) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrafo", __LINE__);
    WXRRA_fdb_t *f;
    {
        WXRSS_LockGuard guard(cvt->lock);
        f = find(cvt, identifier);
        if (f == nullptr) return STC1_NotThere;
        WXRSS_RingRemove(&f->link);
        WXRRA_Advance(cvt);
    }
    // Unlinked under the lock, the filter can no longer be found by identifier, so it is freed
    // after the lock is released.
    std::free(f);
    return STC1_Success;
}
