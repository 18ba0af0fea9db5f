/* SPDX-License-Identifier: Apache-2.0 */
/*
 * sig1.h - signal services.
 *
 * One portable numbering of signals, the SIG1 numbers 1 to 47 (SIG1_SIGABRT
 * ... SIG1_SIGXFSZ), and one process-wide catcher. The first SIG1 call works
 * out which SIG1 signals the host has, which are synchronous (caused by the
 * faulting instruction), asynchronous or dump signals, and installs the
 * catcher; the catcher maps the host signal back to its SIG1 number and calls
 * the handler registered for it with SIG1_Action or SIG1_Signal, in the
 * thread the signal was delivered to.
 *
 *     static void on_usr1(int32_t signal) { ... }
 *     SIG1_Signal(SIG1_SIGUSR1, on_usr1);    (one delivery, then re-arm)
 *
 * A signal without a SIG1 handler keeps the action the host had before the
 * library started: an ignored signal stays ignored, a handler installed by
 * the program before still runs, and a default action is taken as the host
 * would. When a synchronous or dump signal is about to end the process, the
 * catcher first writes a flight record to standard error and the log: the
 * cause (signal, address, thread) and the last lines of the service log. The
 * catcher is in place from the first SIG1 or PFM1 call on.
 *
 * The environment variable WXR_SIG1 holds options, words separated by
 * blanks (letter case ignored):
 *   -syncoff    no catcher for the synchronous signals
 *   -asyncoff   no catcher for the asynchronous signals
 *   -dumpoff    no catcher for the dump signals (-dumpon undoes it)
 *   -trace      every signal caught writes a line to standard output:
 *               "signal <host>(<name>=<SIG1>) " and the signal information
 *               in hexadecimal
 *   -flightoff  no flight record before a signal ends the process
 *
 * Handlers run in signal context: they must use async-signal-safe calls
 * only. Statuses are those of stc1.h.
 */
#ifndef SIG1_H
#define SIG1_H

#include "wxrdefs.h"
#include "stc1.h"

WXR_BEGIN_DECLS

/* ------------------------------------------------------------------------ */
/* Signal numbers and masks                                                 */
/* ------------------------------------------------------------------------ */

/* The SIG1 signals: number, name. Those the host lacks (or that cannot be
   caught) exist as numbers but are never available. One list yields the
   constants and the library's name table. */
#define SIG1_SIGNAL_MAP(X)                                                                         \
    X(1, SIGABRT)                                                                                  \
    X(2, SIGALL)                                                                                   \
    X(3, SIGALRM)                                                                                  \
    X(4, SIGBREAK)                                                                                 \
    X(5, SIGBUS)                                                                                   \
    X(6, SIGCHLD)                                                                                  \
    X(7, SIGCONT)                                                                                  \
    X(8, SIGDANGER)                                                                                \
    X(9, SIGDIL)                                                                                   \
    X(10, SIGEMT)                                                                                  \
    X(11, SIGFPE)                                                                                  \
    X(12, SIGGRANT)                                                                                \
    X(13, SIGHUP)                                                                                  \
    X(14, SIGILL)                                                                                  \
    X(15, SIGINFO)                                                                                 \
    X(16, SIGINT)                                                                                  \
    X(17, SIGIO)                                                                                   \
    X(18, SIGKILL)                                                                                 \
    X(19, SIGLOST)                                                                                 \
    X(20, SIGMIGRATE)                                                                              \
    X(21, SIGOTHER)                                                                                \
    X(22, SIGPIPE)                                                                                 \
    X(23, SIGPRE)                                                                                  \
    X(24, SIGPROF)                                                                                 \
    X(25, SIGPWR)                                                                                  \
    X(26, SIGQUIT)                                                                                 \
    X(27, SIGRETRACT)                                                                              \
    X(28, SIGSAK)                                                                                  \
    X(29, SIGSEGV)                                                                                 \
    X(30, SIGSOUND)                                                                                \
    X(31, SIGSTOP)                                                                                 \
    X(32, SIGSYS)                                                                                  \
    X(33, SIGTERM)                                                                                 \
    X(34, SIGTRAP)                                                                                 \
    X(35, SIGTSTP)                                                                                 \
    X(36, SIGTTIN)                                                                                 \
    X(37, SIGTTOU)                                                                                 \
    X(38, SIGURG)                                                                                  \
    X(39, SIGUSR1)                                                                                 \
    X(40, SIGUSR2)                                                                                 \
    X(41, SIGUSR3)                                                                                 \
    X(42, SIGUSR4)                                                                                 \
    X(43, SIGVIRT)                                                                                 \
    X(44, SIGVTALRM)                                                                               \
    X(45, SIGWINCH)                                                                                \
    X(46, SIGXCPU)                                                                                 \
    X(47, SIGXFSZ)

/* clang-format off */
enum {
#define SIG1_ENUM_(number, name) SIG1_##name = number,
    SIG1_SIGNAL_MAP(SIG1_ENUM_)
#undef SIG1_ENUM_
    SIG1_LAST = 47 /* the highest SIG1 number */
};
/* clang-format on */

/* A set of SIG1 signals: signal n is bit n - 1. */
typedef uint64_t SIG1_mask_t;
#define SIG1_MASK(signal) ((SIG1_mask_t)1 << ((signal)-1))

/* ------------------------------------------------------------------------ */
/* Actions                                                                  */
/* ------------------------------------------------------------------------ */

/* A handler, called with the SIG1 number in the thread that received it. */
typedef void (*SIG1_handler_t)(int32_t signal);

/* Flags of an action. */
enum {
    SIG1_NOCLDSTOP = 0x01, /* no SIGCHLD for children that stop */
    SIG1_ONSTACK = 0x02,   /* run on the thread's alternate signal stack */
    SIG1_RESETHAND = 0x04, /* one delivery: the handler is removed before it runs */
    SIG1_RESTART = 0x08    /* interrupted system calls restart */
    /* 0x10 to 0x80 are accepted and mean nothing */
};

/* What SIG1_Action sets and returns. `mask` is recorded and returned but not
   applied. */
typedef struct SIG1_action {
    SIG1_handler_t handler; /* NULL: none (the host's own action applies) */
    SIG1_mask_t mask;
    uint32_t flags; /* SIG1_NOCLDSTOP ... */
} SIG1_action_t;

/* Copies the signal's current action to *old (unless NULL), then sets *action
   (unless NULL). A handler given to a signal the host has and WXR_SIG1 does
   not switch off puts the catcher in place for it. STC1_Success, or
   STC1_BadArgument for a number outside 1 to 47. May be called from a
   handler (to re-arm it). */
WXR_API uint32_t SIG1_Action(int32_t signal, const SIG1_action_t *action, SIG1_action_t *old);

/* Sets `handler` for one delivery (SIG1_RESETHAND, empty mask) and returns
   the previous handler, or SIG1_ERROR for a bad number. */
WXR_API SIG1_handler_t SIG1_Signal(int32_t signal, SIG1_handler_t handler);

/* What SIG1_Signal returns for a number outside 1 to 47: all ones. */
#define SIG1_ERROR ((SIG1_handler_t)(uintptr_t)-1)

/* Calls the signal's handler, if it has one, in the calling thread.
   STC1_Success, or STC1_BadArgument outside 1 to 47. */
WXR_API uint32_t SIG1_Raise(int32_t signal);

/* ------------------------------------------------------------------------ */
/* The thread's signal mask                                                 */
/* ------------------------------------------------------------------------ */

/* How SIG1_ProcMask changes the mask. */
enum {
    SIG1_BLOCK = 0,   /* add the set's signals */
    SIG1_UNBLOCK = 1, /* remove them */
    SIG1_SETMASK = 2  /* replace the mask by the set */
};

/* Changes the calling thread's SIG1 mask (a record the library keeps per
   thread, empty at the thread's start; the host's own mask is not touched).
   *old (unless NULL) gets the mask before the change; a NULL set changes
   nothing. STC1_Success; STC1_BadArgument for another `how` (*old is set
   all the same); STC1_Shortage when no thread state can be had. */
WXR_API uint32_t SIG1_ProcMask(int32_t how, const SIG1_mask_t *set, SIG1_mask_t *old);

/* ------------------------------------------------------------------------ */
/* Names and the host's signals                                             */
/* ------------------------------------------------------------------------ */

/* The signal's name ("SIG1_SIGSEGV"), or "<bad signal>" outside 1 to 47. The
   text is static. */
WXR_API const char *SIG1_SignalName(int32_t signal);

/* What SIG1_Query reports. */
typedef struct SIG1_query {
    uint32_t first;        /* the lowest available SIG1 number */
    uint32_t last;         /* the highest */
    SIG1_mask_t available; /* the signals the host has */
    uint32_t async_count;  /* how many of them are asynchronous */
    SIG1_mask_t async;     /* which */
} SIG1_query_t;

/* Zeroes `size` bytes of *query, then fills as many whole fields as `size`
   covers (4: first; 8: and last; 16: and available; 20: and async_count; 32
   and more: and async). 0, or 1 for a NULL record or a size of 0. */
WXR_API int32_t SIG1_Query(SIG1_query_t *query, uint32_t size);

/* Not supported on this host: STC1_SystemError, the argument unused. */
WXR_API uint32_t SIG1_Pending(SIG1_mask_t *set);
WXR_API uint32_t SIG1_Suspend(const SIG1_mask_t *mask);
WXR_API uint32_t SIG1_Wait(const SIG1_mask_t *set);

WXR_END_DECLS

/* Layout of the records callers see. */
WXR_STATIC_ASSERT(offsetof(SIG1_action_t, handler) == 0, "SIG1_action_t layout");
WXR_STATIC_ASSERT(offsetof(SIG1_action_t, mask) == 8, "SIG1_action_t layout");
WXR_STATIC_ASSERT(offsetof(SIG1_action_t, flags) == 16, "SIG1_action_t layout");
WXR_STATIC_ASSERT(offsetof(SIG1_query_t, first) == 0, "SIG1_query_t layout");
WXR_STATIC_ASSERT(offsetof(SIG1_query_t, last) == 4, "SIG1_query_t layout");
WXR_STATIC_ASSERT(offsetof(SIG1_query_t, available) == 8, "SIG1_query_t layout");
WXR_STATIC_ASSERT(offsetof(SIG1_query_t, async_count) == 16, "SIG1_query_t layout");
WXR_STATIC_ASSERT(offsetof(SIG1_query_t, async) == 24, "SIG1_query_t layout");
WXR_STATIC_ASSERT(sizeof(SIG1_query_t) == 32, "SIG1_query_t layout");

#endif /* SIG1_H */
