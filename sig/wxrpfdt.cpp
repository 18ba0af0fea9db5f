// SPDX-License-Identifier: Apache-2.0
// PFM1C_DeleteTAB: an ending thread's record goes to the free list. It stays
// on the ring with no signals, so that a signal handler walking the ring on
// another thread never reads freed memory.
#include "sig/internal.h"

RAS1_UNIT("wxrpfdt", "1.1", "PFM1", RAS1_LIBRARY | RAS1_TOOLKIT, vzbld00);

// Given the record itself: the content of the pointer cell its constructor
// filled (null when it could make none).
void PFM1C_DeleteTAB(void *state) {
    RAS1_ENTRY(trace, "PFM1C_DeleteTAB", RAS1_RESTRICTED);
    auto *tab = static_cast<PFM1C_tab_t *>(state);
    if (tab == nullptr) return;
    if (WXRSG_Thread.record == tab) WXRSG_Thread.record = nullptr;
    std::atomic_ref(tab->signals).store(0, std::memory_order_release);
    PFM1C_pab_t *process = tab->process;
    // A thread that ends inhibited no longer counts.
    if (std::atomic_ref(tab->inhibit).exchange(0, std::memory_order_relaxed) > 0)
        std::atomic_ref(process->inhibit_count).fetch_sub(1, std::memory_order_relaxed);
    {
        WXRSS_LockGuard guard(process->lock);
        auto *record = reinterpret_cast<WXRPF_record_t *>(tab);
        record->next_free = process->free_records;
        process->free_records = record;
    }
    if ((RAS1_FLAGS(trace) & RAS1_STATE) != 0)
        RAS1_Printf(&trace, __LINE__, "Deleted TAB @ %p: PAB(%p)\n", static_cast<void *>(tab),
                    static_cast<void *>(process));
}
