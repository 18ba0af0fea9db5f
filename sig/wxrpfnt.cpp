// SPDX-License-Identifier: Apache-2.0
// PFM1C_NewTAB: a thread's record, taken from the records of ended threads
// or carved from process storage, and its descriptor.
//
// The descriptor's state is a pointer cell: the record itself must outlive
// its thread (see WXRPF_record_t), so it cannot live in the thread block that
// the runtime frees when the thread ends.
#include "sig/internal.h"

#include <cstring>

RAS1_UNIT("wxrpfnt", "1.1", "PFM1", RAS1_LIBRARY | RAS1_TOOLKIT, vzbld00);

namespace {

WXRPF_record_t *take_record(PFM1C_pab_t *process) {
    {
        WXRSS_LockGuard guard(process->lock);
        if (WXRPF_record_t *record = process->free_records) {
            process->free_records = record->next_free;
            return record;
        }
    }
    auto *record = static_cast<WXRPF_record_t *>(BSS1_ProcessStg(sizeof(WXRPF_record_t), 0));
    if (record == nullptr) return nullptr;
    // Appended complete (no signals yet), so a walk never sees it half-linked.
    WXRSS_LockGuard guard(process->lock);
    PFM1C_tab_t *tab = &record->tab;
    tab->previous = process->last;
    if (process->last != nullptr)
        std::atomic_ref(process->last->next).store(tab, std::memory_order_release);
    else
        std::atomic_ref(process->first).store(tab, std::memory_order_release);
    process->last = tab;
    return record;
}

} // namespace

void PFM1C_NewTAB(void *cell) {
    RAS1_ENTRY(trace, "PFM1C_NewTAB", RAS1_RESTRICTED);
    auto *slot = static_cast<PFM1C_tab_t **>(cell);
    *slot = nullptr;
    PFM1C_pab_t *process = WXRPF_Process("wxrpfnt", __LINE__);
    SIG1_ProcMask(SIG1_BLOCK, nullptr, nullptr); // makes the signal services' thread state

    WXRPF_record_t *record = take_record(process);
    if (record == nullptr) return;
    PFM1C_tab_t *tab = &record->tab;
    tab->process = process;
    tab->status = 0;
    std::atomic_ref(tab->signal).store(0, std::memory_order_relaxed);
    std::atomic_ref(tab->inhibit).store(0, std::memory_order_relaxed);
    std::memset(static_cast<void *>(&tab->base), 0, sizeof tab->base);
    tab->base.thread = tab;
    tab->top = &tab->base;
    for (int32_t n = 1; n < SIG1C_SIGNALS; ++n)
        if ((PFM1C_USEDMASK & SIG1_MASK(n)) != 0) PFM1C_Signal(tab, n, PFM1C_GenericHandler);

    if ((RAS1_FLAGS(trace) & RAS1_STATE) != 0)
        RAS1_Printf(&trace, __LINE__, "New TAB @ %p: PAB(%p)\n", static_cast<void *>(tab),
                    static_cast<void *>(process));
    if (WXRSG_Thread.number == 0) WXRSG_Thread.number = BSS1_ThreadID();
    *slot = tab;
    WXRSG_Thread.record = tab;
}

BSS1_descriptor_t PFM1C_tab_t_BSS1__T = BSS1_DESCRIPTOR_INIT(0, PFM1C_NewTAB, PFM1C_DeleteTAB);
