// SPDX-License-Identifier: Apache-2.0
// SIG1_Raise: a signal's handler called directly in the calling thread.
#include "sig/internal.h"

// Looks the handler up in the process's action table and calls it as a plain function: no host
// signal, no delivery record, and SIG1_RESETHAND does not take the handler out.
RAS1_UNIT("wxrsgra", "1.1", "SIG1", RAS1_LIBRARY | RAS1_TOOLKIT, vzbld00);

uint32_t SIG1_Raise(int32_t signal) {
    RAS1_ENTRY(trace, "SIG1_Raise", RAS1_PUBLIC);
    if (!WXRSG_InRange(signal)) return STC1_BadArgument;
    SIG1C_pab_t *process = WXRSG_Process("wxrsgra", __LINE__);
    const SIG1_handler_t handler =
        std::atomic_ref(process->actions[signal - 1].handler).load(std::memory_order_acquire);
    if ((WXRSG_Flags(trace) & RAS1_STATE) != 0)
        RAS1_Printf(&trace, __LINE__, "Raising signal %s(%d): Handler(%p)\n", Sig1ToName[signal],
                    signal, reinterpret_cast<void *>(handler));
    // Having no handler still counts as success; the host's prior action is not applied.
    if (handler != nullptr) handler(signal);
    return STC1_Success;
}
