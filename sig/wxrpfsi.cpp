// SPDX-License-Identifier: Apache-2.0
// PFM1C_Signal: a thread's handler of a signal. Other threads' signal
// handlers read the table without a lock: the handler is stored before its
// bit is published.
#include "sig/internal.h"

uint32_t PFM1C_Signal(PFM1C_tab_t *thread, int32_t signal, PFM1_handler_t handler) {
    const uint32_t status = PFM1C_RegisterSignal(WXRPF_Process("wxrpfsi", __LINE__), signal);
    if (status != 0) return status;
    std::atomic_ref signals(thread->signals);
    if (handler == nullptr) {
        signals.fetch_and(~SIG1_MASK(signal), std::memory_order_release);
        std::atomic_ref(thread->handlers[signal]).store(nullptr, std::memory_order_relaxed);
        return 0;
    }
    std::atomic_ref(thread->handlers[signal]).store(handler, std::memory_order_release);
    signals.fetch_or(SIG1_MASK(signal), std::memory_order_release);
    return 0;
}
