// SPDX-License-Identifier: Apache-2.0
// PFM1C_RegisterSignal: the fault frames' handler registered with the signal
// services, once per signal.
#include "sig/internal.h"

uint32_t PFM1C_RegisterSignal(PFM1C_pab_t *process, int32_t signal) {
    if (!WXRSG_InRange(signal)) return PFM1_BAD_SIGNAL;
    WXRSS_LockGuard guard(process->lock);
    const SIG1_mask_t bit = SIG1_MASK(signal);
    if ((process->registered & bit) == 0) {
        const SIG1_action_t action{PFM1C_SignalHandler, 0, 0};
        SIG1_Action(signal, &action, nullptr);
        process->registered |= bit;
    }
    return 0;
}
