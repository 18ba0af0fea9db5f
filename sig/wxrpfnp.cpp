// SPDX-License-Identifier: Apache-2.0
// The fault frames' process record: the masks built once (PFM1C_InitSelf),
// and PFM1C_NewPAB, which registers the signal handler for the signals every
// thread handles.
#include "sig/internal.h"

// Builds the signal masks once and sets up the process record that heads the ring of thread
// records. PFM1C_NewPAB fills the record, publishes it and only then registers the used signals;
// PFM1C_SignalHandler reaches it through WXRPF_Published without a lock.
RAS1_UNIT("wxrpfnp", "1.1", "PFM1", RAS1_LIBRARY | RAS1_TOOLKIT, vzbld00);

SIG1_mask_t PFM1C_ASYNCMASK = 0;
SIG1_mask_t PFM1C_USEDMASK = 0;
SIG1_mask_t PFM1C_IGNMASK = 0;

namespace {

constexpr int32_t used_list[] = {SIG1_SIGABRT, SIG1_SIGFPE,  SIG1_SIGHUP,  SIG1_SIGILL,
                                 SIG1_SIGINT,  SIG1_SIGKILL, SIG1_SIGPIPE, SIG1_SIGQUIT,
                                 SIG1_SIGSEGV, SIG1_SIGTERM, SIG1_SIGUSR1, SIG1_SIGUSR2,
                                 SIG1_SIGOTHER};
// When no thread handler applies, PFM1C_SignalHandler drops these signals instead of raising
// PFM1_NO_HANDLER.
constexpr int32_t ignored_list[] = {SIG1_SIGCONT, SIG1_SIGTSTP, SIG1_SIGTTIN, SIG1_SIGTTOU,
                                    SIG1_SIGCHLD};

template <size_t N> SIG1_mask_t mask_of(const int32_t (&list)[N]) {
    SIG1_mask_t mask = 0;
    for (int32_t n : list)
        if (WXRSG_InRange(n)) mask |= SIG1_MASK(n);
    return mask;
}

constinit int32_t init_self_once = 0;
constinit PFM1C_pab_t *published = nullptr;

} // namespace

void PFM1C_InitSelf(void *) {
    SIG1_query_t query;
    SIG1_Query(&query, sizeof query);
    PFM1C_ASYNCMASK = query.async;
    PFM1C_USEDMASK = mask_of(used_list);
    PFM1C_IGNMASK = mask_of(ignored_list);
}

// Null until PFM1C_NewPAB has stored the record; the acquire pairs with that release store, so a
// handler that sees the pointer also sees the fields set before it.
PFM1C_pab_t *WXRPF_Published() {
    return std::atomic_ref(published).load(std::memory_order_acquire);
}

void PFM1C_NewPAB(void *state) {
    RAS1_ENTRY(trace, "PFM1C_NewPAB", RAS1_RESTRICTED);
    auto *process = static_cast<PFM1C_pab_t *>(state);
    // Must precede the loop below, which would register nothing while PFM1C_USEDMASK is still 0.
    BSS1_InitializeOnce(&init_self_once, PFM1C_InitSelf, nullptr, "wxrpfnp", __LINE__);
    BSS1_InitializeLock(&process->lock);
    process->first = process->last = nullptr;
    process->inhibit_count = 0;
    process->registered = 0;
    // Published before the first registration: from then on the handler
    // may run and must find the record.
    std::atomic_ref(published).store(process, std::memory_order_release);
    // Each call takes the record's lock and tests its registered bits, so both must be initialized
    // by now.
    for (int32_t n = 1; n < SIG1C_SIGNALS; ++n)
        if ((PFM1C_USEDMASK & SIG1_MASK(n)) != 0) PFM1C_RegisterSignal(process, n);
    if ((RAS1_FLAGS(trace) & RAS1_STATE) != 0)
        RAS1_Printf(&trace, __LINE__, "New PAB @ %p)\n", static_cast<void *>(process));
}

void PFM1C_DeletePAB(void *) {}

BSS1_descriptor_t PFM1C_pab_t_BSS1__P =
    BSS1_DESCRIPTOR_INIT(sizeof(PFM1C_pab_t), PFM1C_NewPAB, PFM1C_DeletePAB);
