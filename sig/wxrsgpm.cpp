// SPDX-License-Identifier: Apache-2.0
// SIG1_ProcMask: the calling thread's SIG1 mask, a record of the library's
// own (the host's mask is not touched).
#include "sig/internal.h"

namespace {

SIG1C_tab_t *thread_state() {
    if (SIG1C_tab_t *state = WXRSG_Thread.signals) return state;
    if (WXRSG_InSignal()) return nullptr; // making it would allocate
    return static_cast<SIG1C_tab_t *>(BSS1_ResolveThread(&SIG1C_TAB_BSS1__T, "wxrsgpm", __LINE__));
}

uint32_t change(SIG1C_tab_t *state, int32_t how, SIG1_mask_t set) {
    std::atomic_ref mask(state->mask);
    const SIG1_mask_t now = mask.load(std::memory_order_relaxed);
    switch (how) {
    case SIG1_BLOCK:
        mask.store(now | set, std::memory_order_relaxed);
        return STC1_Success;
    case SIG1_UNBLOCK:
        mask.store(now & ~set, std::memory_order_relaxed);
        return STC1_Success;
    case SIG1_SETMASK:
        mask.store(set, std::memory_order_relaxed);
        return STC1_Success;
    default:
        return STC1_BadArgument;
    }
}

} // namespace

uint32_t SIG1_ProcMask(int32_t how, const SIG1_mask_t *set, SIG1_mask_t *old) {
    SIG1C_tab_t *state = thread_state();
    if (state == nullptr) return STC1_Shortage;
    if (old != nullptr) *old = std::atomic_ref(state->mask).load(std::memory_order_relaxed);
    if (set == nullptr) return STC1_Success;
    return change(state, how, *set);
}

// Only the state made before: this may run in signal context, or just after
// a raise left it.
void WXRSG_ThreadMask(int32_t how, SIG1_mask_t set) {
    if (SIG1C_tab_t *state = WXRSG_Thread.signals) change(state, how, set);
}
