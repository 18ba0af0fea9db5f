// SPDX-License-Identifier: Apache-2.0
// SIG1_Action: the action table, and the catcher put in place for a signal
// that gets a handler.
//
// No lock: a handler may re-arm itself from signal context. Each field is
// written with an atomic store (the handler last, with release, so that the
// catcher sees the flags it was set with); two threads changing one
// signal's action at once leave one of the two.
#include "sig/internal.h"

uint32_t SIG1_Action(int32_t signal, const SIG1_action_t *action, SIG1_action_t *old) {
    if (!WXRSG_InRange(signal)) return STC1_BadArgument;
    SIG1C_pab_t *process = WXRSG_Process("wxrsgac", __LINE__);
    const SIG1_mask_t bit = SIG1_MASK(signal);
    SIG1_action_t &record = process->actions[signal - 1];
    const bool installed =
        std::atomic_ref(process->installed[signal]).load(std::memory_order_acquire) != 0;

    if (action != nullptr && (process->sab->available & bit) != 0) {
        const auto word = static_cast<uint32_t>(WXRSG_HostFlags(action->flags));
        std::atomic_ref kept(process->host_flags[signal - 1]);
        if (kept.exchange(word, std::memory_order_relaxed) != word && installed)
            WXRSG_SetHandler(process, signal);
    }
    if (old != nullptr) {
        old->handler = std::atomic_ref(record.handler).load(std::memory_order_acquire);
        old->mask = std::atomic_ref(record.mask).load(std::memory_order_relaxed);
        old->flags = std::atomic_ref(record.flags).load(std::memory_order_relaxed);
    }
    if (action == nullptr) return STC1_Success;
    std::atomic_ref(record.mask).store(action->mask, std::memory_order_relaxed);
    std::atomic_ref(record.flags).store(action->flags, std::memory_order_relaxed);
    std::atomic_ref(record.handler).store(action->handler, std::memory_order_release);

    // The first handler of an enabled signal puts the catcher in place; it
    // stays, and applies the host's prior action whenever there is no
    // handler.
    if (action->handler != nullptr && !installed && (process->enabled & bit) != 0 &&
        std::atomic_ref(process->installed[signal]).exchange(1, std::memory_order_acq_rel) == 0)
        WXRSG_SetHandler(process, signal);
    return STC1_Success;
}
