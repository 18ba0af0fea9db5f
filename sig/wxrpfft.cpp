// SPDX-License-Identifier: Apache-2.0
// PFM1C_FindThread: the first thread, oldest first, that handles a signal
// and has not inhibited it. Runs in signal context without a lock: records
// are appended with release stores and never unlinked or freed, and an
// ended thread's record has no signals.
#include "sig/internal.h"

PFM1C_tab_t *PFM1C_FindThread(PFM1C_pab_t *process, int32_t signal) {
    const SIG1_mask_t bit = SIG1_MASK(signal);
    for (PFM1C_tab_t *tab = std::atomic_ref(process->first).load(std::memory_order_acquire);
         tab != nullptr; tab = std::atomic_ref(tab->next).load(std::memory_order_acquire)) {
        if (std::atomic_ref(tab->inhibit).load(std::memory_order_relaxed) != 0) continue;
        if ((std::atomic_ref(tab->signals).load(std::memory_order_acquire) & bit) != 0) return tab;
    }
    return nullptr;
}
