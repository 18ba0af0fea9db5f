// SPDX-License-Identifier: Apache-2.0
// PFM1C_SignalHandler: the fault frames' handler of every signal they
// registered with the signal services, called by the catcher in signal
// context (or by SIG1_Raise).
//
// An asynchronous signal goes to the first thread that handles it and has
// not inhibited it, and that thread's handler runs here, in the receiving
// thread. A receiving thread that holds a library lock is never jumped out
// of: the signal is kept pending (blocked in this thread and sent again, to
// the process or to this thread as it came), and let in when the last lock
// is released. A synchronous signal goes to the receiving thread's own
// handler; if that thread holds a library lock, a jump would leave the lock
// held for ever, so the host's action applies (the process ends, after a
// flight record). What the lock depth cannot show: locks of others, the
// allocator's among them; a body interrupted inside malloc may be jumped out
// of with the allocator's lock held.
#include "sig/internal.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool holds_library_lock() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return std::atomic_ref(WXRSS_HeldLocks.count).load(std::memory_order_relaxed) != 0;
}

// Keeps the signal of `d` pending: blocked in this thread once the handler
// returns, and sent again so that another thread may take it meanwhile (a
// signal sent to this thread stays with it).
void defer(WXRSG_delivery_t *d, bool for_lock) {
    sigaddset(&d->context->uc_sigmask, d->host);
    if (for_lock) {
        sigaddset(&WXRSG_Thread.deferred, d->host);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::atomic_ref(WXRSS_HeldLocks.on_last_release)
            .store(WXRPF_Released, std::memory_order_relaxed);
    }
    const pid_t pid = getpid();
    if (d->info != nullptr && d->info->si_code == SI_TKILL)
        syscall(SYS_tgkill, pid, static_cast<pid_t>(syscall(SYS_gettid)), d->host);
    else
        kill(pid, d->host);
}

// Raises `status` in the calling thread, or leaves the signal to the host
// when no region is open to resume in.
void raise_here(WXRSG_delivery_t *d, PFM1C_tab_t *tab, uint64_t status) {
    if (d != nullptr && tab->top->link == nullptr) {
        d->outcome = WXRSG_outcome::host;
        return;
    }
    PFM1__Raise(tab, status);
}

void call(PFM1C_tab_t *handler_of, int32_t signal) {
    const PFM1_handler_t handler =
        std::atomic_ref(handler_of->handlers[signal]).load(std::memory_order_acquire);
    if (handler != nullptr) handler(signal);
}

} // namespace

void PFM1C_SignalHandler(int32_t signal) {
    WXRSG_delivery_t *d = WXRSG_Thread.delivery;
    PFM1C_pab_t *process = WXRPF_Published();
    if (!WXRSG_InRange(signal) || process == nullptr) {
        if (d != nullptr) d->outcome = WXRSG_outcome::host;
        return;
    }
    PFM1C_tab_t *own = WXRSG_Thread.record;
    const SIG1_mask_t bit = SIG1_MASK(signal);

    if ((PFM1C_ASYNCMASK & bit) != 0) {
        if (d != nullptr) {
            const bool locked = holds_library_lock();
            const bool inhibited =
                own != nullptr && std::atomic_ref(own->inhibit).load(std::memory_order_relaxed) > 0;
            if (locked || inhibited) {
                defer(d, locked);
                return;
            }
        }
        if (PFM1C_tab_t *found = PFM1C_FindThread(process, signal)) {
            std::atomic_ref(found->signal).store(signal, std::memory_order_relaxed);
            call(found, signal);
            return;
        }
        if ((PFM1C_IGNMASK & bit) != 0) return;
    } else {
        if (d != nullptr && holds_library_lock()) {
            d->outcome = WXRSG_outcome::host_held;
            return;
        }
        if (own != nullptr &&
            (std::atomic_ref(own->signals).load(std::memory_order_acquire) & bit) != 0) {
            std::atomic_ref(own->signal).store(signal, std::memory_order_relaxed);
            call(own, signal);
            return;
        }
        if ((PFM1C_IGNMASK & bit) != 0) return;
    }
    // No thread handler applies.
    if (own == nullptr) {
        if (d != nullptr) {
            d->outcome = WXRSG_outcome::host;
            return;
        }
        own = PFM1_Thread();
    }
    std::atomic_ref(own->signal).store(signal, std::memory_order_relaxed);
    raise_here(d, own, PFM1_NO_HANDLER);
}

void WXRPF_Released() {
    sigset_t deferred = WXRSG_Thread.deferred;
    sigemptyset(&WXRSG_Thread.deferred);
    // An inhibited thread lets them in at its last PFM1_Allow.
    PFM1C_tab_t *own = WXRSG_Thread.record;
    if (own != nullptr && std::atomic_ref(own->inhibit).load(std::memory_order_relaxed) > 0) return;
    pthread_sigmask(SIG_UNBLOCK, &deferred, nullptr);
}
