// SPDX-License-Identifier: Apache-2.0
// PFM1_Allow: one level of the calling thread's PFM1_Inhibit depth closed;
// at 0 the asynchronous signals are let in again. An Allow without an
// Inhibit changes nothing.
#include "sig/internal.h"

void WXRPF_UnwindInhibit(PFM1C_tab_t *tab, int32_t to) {
    std::atomic_ref depth(tab->inhibit);
    const int32_t was = depth.load(std::memory_order_relaxed);
    if (to < 0) to = 0;
    if (was <= to) return;
    depth.store(to, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (to != 0) return;
    std::atomic_ref(tab->process->inhibit_count).fetch_sub(1, std::memory_order_relaxed);
    WXRSG_ThreadMask(SIG1_UNBLOCK, PFM1C_ASYNCMASK);
    pthread_sigmask(SIG_UNBLOCK, &SIG1CSAB->async_set, nullptr);
}

int32_t PFM1_Allow() {
    PFM1C_tab_t *tab = WXRSG_Thread.record;
    if (tab != nullptr)
        WXRPF_UnwindInhibit(tab, std::atomic_ref(tab->inhibit).load(std::memory_order_relaxed) - 1);
    return 0;
}
