// SPDX-License-Identifier: Apache-2.0
// PFM1_Thread: the calling thread's record, made on its first use (outside
// signal context, where the handlers only look it up).
#include "sig/internal.h"

#include <cstdio>
#include <cstdlib>

PFM1C_tab_t *PFM1_Thread() {
    if (PFM1C_tab_t *tab = WXRSG_Thread.record) return tab;
    if (WXRSG_InSignal()) {
        // Making one here would allocate.
        WXRSG_WriteFatal("PFM1_Thread: no thread record in signal context\n");
        std::abort();
    }
    auto *tab =
        static_cast<PFM1C_tab_t *>(BSS1_ResolveThread(&PFM1C_tab_t_BSS1__T, "wxrpf1t", __LINE__));
    if (tab == nullptr) {
        std::fputs("PFM1_Thread: no memory for a thread record\n", stdout);
        std::fflush(stdout);
        std::abort();
    }
    return tab;
}
