// SPDX-License-Identifier: Apache-2.0
// PFM1C_GenericHandler: every thread's built-in handler. A signal becomes
// its fault code, raised in the thread that received it, after the region's
// first-failure capture callback. A thread with no region open cannot
// resume anywhere: the host's action for the signal applies instead.
#include "sig/internal.h"

void PFM1C_GenericHandler(int32_t signal) {
    WXRSG_delivery_t *delivery = WXRSG_Thread.delivery;
    PFM1C_tab_t *tab = WXRSG_Thread.record;
    if (delivery != nullptr && (tab == nullptr || tab->top->link == nullptr)) {
        delivery->outcome = WXRSG_outcome::host;
        return;
    }
    if (tab == nullptr) tab = PFM1_Thread();
    std::atomic_ref(tab->signal).store(signal, std::memory_order_relaxed);
    PFM1__CallFFDC(tab);
    PFM1__Raise(tab, PFM1C_FaultCode(signal));
}
