// SPDX-License-Identifier: Apache-2.0
// PFM1_Inhibit: the asynchronous signals blocked at host level in the
// calling thread, at its first level of depth, so that the host delivers
// them to another thread or keeps them pending.
//
// The signals are blocked before the depth moves, and let in only after it
// is back at 0 (PFM1_Allow): whenever a signal handler on this thread sees a
// depth above 0, the signals are blocked.
#include "sig/internal.h"

int32_t PFM1_Inhibit() {
    PFM1C_tab_t *tab = PFM1_Thread();
    std::atomic_ref depth(tab->inhibit);
    const int32_t was = depth.load(std::memory_order_relaxed);
    if (was == 0) {
        pthread_sigmask(SIG_BLOCK, &SIG1CSAB->async_set, nullptr);
        std::atomic_ref(tab->process->inhibit_count).fetch_add(1, std::memory_order_relaxed);
        WXRSG_ThreadMask(SIG1_BLOCK, PFM1C_ASYNCMASK);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    depth.store(was + 1, std::memory_order_relaxed);
    return 0;
}
