// SPDX-License-Identifier: Apache-2.0
// The catcher: SIG1C_RegisterHandler puts it in place, SetHandler installs it
// for one signal, and Handler runs for every signal caught, in signal
// context, on whatever thread the host delivers to.
//
// Which signals get the catcher. A signal the host has and WXR_SIG1 leaves
// on gets it as soon as it has a SIG1 handler, and keeps it. The
// synchronous and dump signals whose host action is still the default get it
// from the start, so that a fatal one leaves a flight record. Every other
// signal keeps the host's action until a handler is given to it: the library
// does not take over signals nobody asked it to handle. (SIGPIPE, a
// synchronous signal, is ignored at host level instead, unless the
// synchronous signals are switched off.)
//
// A signal caught with no SIG1 handler, or one its handler leaves to the
// host, gets the host's prior action: the program's own handler is called,
// an ignored signal is ignored, and a default action is taken as the host
// takes it, after a flight record when it ends the process with a
// synchronous or dump signal.
#include "sig/internal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

RAS1_UNIT("wxrsgrh", "1.1", "SIG1", RAS1_LIBRARY | RAS1_TOOLKIT, vzbld00);

constinit thread_local WXRSG_thread_t WXRSG_Thread
    __attribute__((tls_model("initial-exec"))) = {nullptr, nullptr, nullptr, 0, {}};

namespace {

enum class default_kind { terminate, core, ignore, stop };

default_kind default_of(int host) {
    switch (host) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
        return default_kind::ignore;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
        return default_kind::stop;
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGQUIT:
    case SIGSEGV:
    case SIGSYS:
    case SIGTRAP:
    case SIGXCPU:
    case SIGXFSZ:
        return default_kind::core;
    default:
        return default_kind::terminate;
    }
}

// The default and ignore dispositions are what the handler word holds,
// whatever the flags say.
bool is_default(const struct sigaction &action) {
    return action.sa_handler == SIG_DFL;
}

// A fault the kernel raised for the instruction that caused it: returning
// runs the instruction again.
bool refaults(const WXRSG_delivery_t &d) {
    if (d.info == nullptr || d.info->si_code <= 0) return false;
    return d.host == SIGSEGV || d.host == SIGBUS || d.host == SIGILL || d.host == SIGFPE;
}

void unblock(int host) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, host);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void set_default(int host) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(host, &action, nullptr);
}

// The host's default action, taken as the host would have taken it.
void take_default(SIG1C_pab_t *process, const WXRSG_delivery_t &d) {
    const default_kind kind = default_of(d.host);
    if (kind == default_kind::ignore) return;
    if (kind == default_kind::stop) {
        // Stop as the default would, then put the catcher back.
        set_default(d.host);
        unblock(d.host);
        raise(d.host);
        WXRSG_SetHandler(process, d.signal);
        return;
    }
    // The process ends: with a fault or a dump signal, the record first.
    if (((process->sab->sync | process->sab->dump) & SIG1_MASK(d.signal)) != 0)
        WXRSG_FlightRecord(d);
    set_default(d.host);
    // A fault happens again when the handler returns, this time with the
    // default action, and the core file shows the fault itself.
    if (refaults(d)) return;
    unblock(d.host);
    raise(d.host);
    _exit(128 + d.host);
}

void apply_prior(SIG1C_pab_t *process, const WXRSG_delivery_t &d) {
    const struct sigaction &prior = process->prior[d.signal];
    if (is_default(prior)) {
        take_default(process, d);
        return;
    }
    if (prior.sa_handler == SIG_IGN) return;
    if ((prior.sa_flags & SA_SIGINFO) != 0)
        prior.sa_sigaction(d.host, d.info, d.context);
    else
        prior.sa_handler(d.host);
}

void write_trace(SIG1C_sab_t *sab, int host, int32_t signal, const siginfo_t *info) {
    WXRSG_Line<64 + 2 * sizeof(siginfo_t)> line;
    line.text("signal ").decimal(host).text("(").text(sab->names[signal]).text("=");
    line.decimal(signal).text(") ");
    if (info != nullptr) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(info);
        for (size_t i = 0; i < sizeof(siginfo_t); ++i)
            line.hex(bytes[i], 2);
    }
    line.text("\n");
    const std::string_view text = line.view();
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
}

void Handler(int host, siginfo_t *info, void *context) {
    const int saved_errno = errno;
    SIG1C_pab_t *process = WXRSG_Published();
    SIG1C_sab_t *sab = process->sab;
    const int32_t signal = host > 0 && host < WXRSG_HOST_SIGNALS ? sab->host_to_sig1[host] : 0;
    if (!WXRSG_InRange(signal)) {
        errno = saved_errno;
        return;
    }
    if (sab->trace != 0) write_trace(sab, host, signal, info);

    SIG1_action_t &action = process->actions[signal - 1];
    const uint32_t flags = std::atomic_ref(action.flags).load(std::memory_order_relaxed);
    std::atomic_ref slot(action.handler);
    // One delivery for a handler set with SIG1_RESETHAND: it is taken out of
    // the table, not reset at host level, so the catcher stays and re-arming
    // it from inside the handler works.
    const SIG1_handler_t handler = (flags & SIG1_RESETHAND) != 0
                                       ? slot.exchange(nullptr, std::memory_order_acq_rel)
                                       : slot.load(std::memory_order_acquire);

    WXRSG_delivery_t delivery{
        WXRSG_Thread.delivery, info, static_cast<ucontext_t *>(context), host, signal,
        WXRSG_outcome::handled};
    if (handler != nullptr) {
        WXRSG_Thread.delivery = &delivery;
        handler(signal);
        WXRSG_Thread.delivery = delivery.outer;
    }
    if (handler == nullptr || delivery.outcome != WXRSG_outcome::handled)
        apply_prior(process, delivery);
    errno = saved_errno;
}

} // namespace

void WXRSG_SetHandler(SIG1C_pab_t *process, int32_t signal) {
    SIG1C_sab_t *sab = process->sab;
    const int host = sab->sig1_to_host[signal];
    if (host == 0) return;
    const SIG1_mask_t bit = SIG1_MASK(signal);
    struct sigaction action {};
    if (host == SIGPIPE) {
        action.sa_handler = SIG_IGN;
    } else {
        action.sa_sigaction = Handler;
        // The one-shot reset is the library's own (see Handler): never the
        // host's, which would take the catcher away.
        uint32_t flags =
            std::atomic_ref(process->host_flags[signal - 1]).load(std::memory_order_relaxed);
        flags = (flags | SA_SIGINFO) & ~static_cast<uint32_t>(SA_RESETHAND);
        if ((sab->async & bit) != 0 && (sab->dump & bit) == 0) flags |= SA_RESTART;
        action.sa_flags = static_cast<int>(flags);
    }
    action.sa_mask = sab->async_set;
    sigaction(host, &action, nullptr);
}

void SIG1C_RegisterHandler(SIG1C_pab_t *process) {
    RAS1_ENTRY(trace, "SIG1C_RegisterHandler", RAS1_RESTRICTED);
    const uint32_t flags = RAS1_FLAGS(trace);
    SIG1C_sab_t *sab = process->sab;
    for (uint32_t u = sab->first; u != 0 && u <= sab->last; ++u) {
        const auto n = static_cast<int32_t>(u);
        const SIG1_mask_t bit = SIG1_MASK(n);
        if ((sab->available & bit) == 0) continue;
        const bool async = (sab->async & bit) != 0;
        const bool dump = (sab->dump & bit) != 0;
        if ((async && sab->async_off != 0) || (!async && sab->sync_off != 0) ||
            (dump && sab->dump_off != 0)) {
            if ((flags & RAS1_DETAIL) != 0)
                RAS1_Printf(&trace, __LINE__, "%s is disabled\n", sab->names[n]);
            continue;
        }
        const int host = sab->sig1_to_host[n];
        sigaction(host, nullptr, &process->prior[n]);
        process->enabled |= bit;
        if (host == SIGPIPE || ((!async || dump) && is_default(process->prior[n]))) {
            std::atomic_ref(process->installed[n]).store(1, std::memory_order_relaxed);
            WXRSG_SetHandler(process, n);
        }
    }
}

namespace {

void restore_mask(bool keep_async) {
    WXRSG_delivery_t *d = WXRSG_Thread.delivery;
    if (d == nullptr) return;
    while (d->outer != nullptr)
        d = d->outer;
    if (d->context == nullptr) return;
    sigset_t mask = d->context->uc_sigmask;
    if (keep_async) {
        for (int host = 1; host < WXRSG_HOST_SIGNALS; ++host)
            if (sigismember(&SIG1CSAB->async_set, host) == 1) sigaddset(&mask, host);
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

} // namespace

void WXRSG_RestoreMask() {
    restore_mask(true);
}

void WXRSG_LeaveSignalContext() {
    restore_mask(false);
    WXRSG_Thread.delivery = nullptr;
}
