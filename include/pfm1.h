/* SPDX-License-Identifier: Apache-2.0 */
/*
 * pfm1.h - fault frames: protected regions, raising and first-failure capture.
 *
 * A thread opens protected regions that nest; each has a resume point.
 * Raising a status (PFM1__Raise) leaves the innermost region and delivers the
 * status to its resume point. Faults (a bad memory access, an illegal
 * instruction, a division by zero) and the termination signals become raised
 * fault codes, so that a thread that faults inside a region resumes there
 * instead of ending the process; before that, the region's first-failure
 * capture callback, if it has one, runs once.
 *
 *     PFM1_frame_t frame;
 *     PFM1_TRY(frame) {
 *         PFM1_ENABLE_FFDC(frame, save_evidence, probe);
 *         status = probe->run(probe);        (may fault)
 *         if (status != 0) {
 *             PFM1_LEAVE(frame);              (every way out closes the region)
 *             return status;
 *         }
 *     } PFM1_CATCH(frame) {
 *         report(PFM1_STATUS());              (0x120001 after a bad access)
 *     } PFM1_END_TRY(frame);
 *
 * Rules for the body of a region:
 *  - leave it only through its end or after PFM1_LEAVE; a region left open
 *    is a release out of order for the next one;
 *  - locals changed in the body and read after a raise must be volatile;
 *  - a raise skips what the body would have done on its way out: C++ objects
 *    with destructors must not live across it, nor resources it would free.
 *    The library never jumps out of a thread while it holds one of the
 *    library's locks; it cannot know about other locks (the allocator's
 *    among them), so a body interrupted inside malloc may leave it locked;
 *  - PFM1_Inhibit stretches opened in the body are closed by a raise;
 *  - PFM1_TRY starts with a statement of its own: it cannot be the unbraced
 *    body of an if or a loop.
 *
 * The first-failure capture callback of a fault runs in signal context: it
 * must use async-signal-safe calls only. It runs inside a region of its own,
 * so a fault inside it is caught and it never runs twice for one fault.
 *
 * Asynchronous signals (SIGTERM, SIGINT, SIGHUP, SIGUSR1, ...) reach a thread
 * that has not inhibited them: PFM1_Inhibit blocks them in the calling thread
 * until the matching PFM1_Allow, so that the host delivers them to another
 * thread or keeps them pending. (A thread made inside a stretch starts with
 * them blocked: threads inherit the mask of the thread that made them.) A
 * thread that is not inside a region when a signal reaches it gets the
 * action the host had for it (a fatal signal ends the process after a flight
 * record). The callback also runs for an asynchronous signal, which is
 * raised in the thread that receives it.
 *
 * Regions, records and the calls below belong to the calling thread: another
 * thread's record is refused.
 */
#ifndef PFM1_H
#define PFM1_H

#include <setjmp.h>

#include "wxrdefs.h"
#include "sig1.h"

WXR_BEGIN_DECLS

/* ------------------------------------------------------------------------ */
/* Statuses                                                                 */
/* ------------------------------------------------------------------------ */

#define PFM1_BAD_RELEASE 0x3040001u /* a frame was released out of order */
#define PFM1_ARMED 0x3040003u       /* a frame whose resume point is armed */
#define PFM1_NO_HANDLER 0x3040005u  /* a signal for which no thread handler applies */
#define PFM1_BAD_SIGNAL 0x3040006u  /* a signal number outside 1 to 47 */
#define PFM1_ZERO_RAISED 0x304FFFFu /* what a resume point sees when status 0 is raised */

/* The fault codes that signals become. */
#define PFM1_FAULT_SEGV 0x120001u      /* SIG1_SIGSEGV */
#define PFM1_FAULT_ILL 0x120002u       /* SIG1_SIGILL */
#define PFM1_FAULT_OTHER 0x120005u     /* any signal not listed here */
#define PFM1_FAULT_QUIT 0x120010u      /* SIG1_SIGQUIT */
#define PFM1_FAULT_TERMINATE 0x12001Fu /* SIG1_SIGINT, SIG1_SIGTERM, SIG1_SIGHUP */
#define PFM1_FAULT_FPE 0x120041u       /* SIG1_SIGFPE */

/* ------------------------------------------------------------------------ */
/* Records                                                                  */
/* ------------------------------------------------------------------------ */

/* A first-failure capture callback. */
typedef void (*PFM1_ffdc_t)(void *argument);

/* A thread's handler of a signal, called with the SIG1 number. */
typedef void (*PFM1_handler_t)(int32_t signal);

struct PFM1C_tab;
struct PFM1C_pab;

/* A frame, owned by the code that opens a region (usually a local). A frame's
   `resume`, `ffdc` and `status` serve the region opened directly above it:
   the region's own frame is pushed on top, and the frame below holds its
   resume point and callback. The base frame in every thread record holds the
   resume point of the outermost region. */
typedef struct PFM1_frame {
    struct PFM1_frame *link;  /* the enclosing frame; NULL in the base frame */
    struct PFM1C_tab *thread; /* the owning thread record */
    uint32_t status;          /* PFM1_ARMED once the resume point is armed */
    int32_t inhibit;          /* the thread's PFM1_Inhibit depth when it was armed */
    PFM1_ffdc_t ffdc;         /* the region's first-failure capture callback, or NULL */
    void *ffdc_arg;
    jmp_buf resume;
} PFM1_frame_t;

/* A thread's record, made by the library the first time the thread opens a
   region (or calls PFM1_Thread) and kept until the thread ends. Callers read
   `top` and `status` through the macros below; the rest is the library's. */
typedef struct PFM1C_tab {
    PFM1_frame_t *top;                      /* the innermost frame; `base` when no region is open */
    uint64_t status;                        /* the status most recently raised in this thread */
    int32_t signal;                         /* the SIG1 number of the last signal handled for it */
    struct PFM1C_pab *process;              /* the process record */
    int32_t inhibit;                        /* PFM1_Inhibit depth */
    PFM1_frame_t base;                      /* link NULL, thread this record */
    SIG1_mask_t signals;                    /* the signals this thread has a handler for */
    PFM1_handler_t handlers[SIG1_LAST + 1]; /* by SIG1 number; entry 0 unused */
    struct PFM1C_tab *next;                 /* the process's threads, oldest first */
    struct PFM1C_tab *previous;
} PFM1C_tab_t;

/* ------------------------------------------------------------------------ */
/* Calls                                                                    */
/* ------------------------------------------------------------------------ */

/* The calling thread's record, made on the first call. Never NULL: a thread
   for which no record can be made ends the process with a message. */
WXR_API PFM1C_tab_t *PFM1_Thread(void);

/* Pushes `frame` on the thread's frames; the caller has just armed the
   resume point of the current top. 0. (PFM1_TRY does this in line.) */
WXR_API int32_t PFM1__UseFrame(PFM1C_tab_t *thread, PFM1_frame_t *frame);

/* Pops `frame`, which must be the thread's top frame: 0. Otherwise writes
   "Bad release order: File(<file>) Line(<line>)" (class ANY) and raises
   PFM1_BAD_RELEASE. (PFM1_LEAVE and PFM1_CATCH do this in line.) */
WXR_API int32_t PFM1__DropFrame(PFM1C_tab_t *thread, PFM1_frame_t *frame, const char *file,
                                int32_t line);

/* Leaves the innermost region of the thread (NULL: the calling thread's) and
   resumes at its resume point with `status`, which the record keeps. With no
   region open, status 0 ends the process with exit status 0 and any other
   with "Unhandled exception: Status(<status>)" and exit status 255. Another
   thread's record is a release out of order of the caller's own. */
WXR_API void PFM1__Raise(PFM1C_tab_t *thread, uint64_t status) __attribute__((noreturn));

/* Sets the first-failure capture callback of the innermost open region
   (nothing when none is open). Regions opened inside inherit it. */
WXR_API void PFM1__EnableFFDC(PFM1C_tab_t *thread, PFM1_ffdc_t callback, void *argument);

/* Runs the innermost region's callback, if any, in a region of its own with
   no callback, so that a fault inside it is caught and it does not run again.
   Returns when it returns or raised. */
WXR_API void PFM1__CallFFDC(PFM1C_tab_t *thread);

/* Gives the calling thread `handler` for `signal` (in place of the built-in
   one that turns it into a fault code). A signal that only some thread
   handles goes to the first such thread that has not inhibited it, and its
   handler runs in the thread that received the signal. 0, or
   PFM1_BAD_SIGNAL outside 1 to 47. */
WXR_API uint32_t PFM1_Signal(int32_t signal, PFM1_handler_t handler);

/* Open and close a stretch in which the calling thread takes no
   asynchronous signal: they stay pending or go to another thread. They nest
   by the thread's own depth; an Allow without an Inhibit does nothing.
   Each change of depth to or from 0 costs one host call. 0. */
WXR_API int32_t PFM1_Inhibit(void);
WXR_API int32_t PFM1_Allow(void);

WXR_END_DECLS

/* ======================================================================== */
/* Implementation details below: in-line code that callers compile.         */
/* ======================================================================== */

/* Opens a region whose frame is the caller's `frame`; the body follows in
   braces, then PFM1_CATCH(frame) with the resume code in braces, then
   PFM1_END_TRY(frame). Opening costs a setjmp, which saves no signal mask
   (the library restores the mask itself when it resumes from a signal), and
   a few stores; closing costs one test. Example at the top of this header. */
#define PFM1_TRY(frame)                                                                            \
    (frame).thread = PFM1_Thread();                                                                \
    if (setjmp((frame).thread->top->resume) == 0) {                                                \
        pfm1_use_frame(&(frame));

/* Closes the body normally and opens the resume code, which runs after a
   raise inside the body (the frame already popped). */
#define PFM1_CATCH(frame)                                                                          \
    pfm1_drop_frame(&(frame), __FILE__, __LINE__);                                                 \
    }                                                                                              \
    else

/* Ends the construct. */
#define PFM1_END_TRY(frame) ((void)0)

/* Closes the region early: before a return, break or goto out of the body. */
#define PFM1_LEAVE(frame) pfm1_drop_frame(&(frame), __FILE__, __LINE__)

/* The status raised in the calling thread (in the resume code: the one that
   ended the region). */
#define PFM1_STATUS() (PFM1_Thread()->status)

/* Sets the region's first-failure capture callback. */
#define PFM1_ENABLE_FFDC(frame, callback, argument)                                                \
    PFM1__EnableFFDC((frame).thread, (callback), (argument))

/* PFM1__UseFrame in line. The frame is complete before it is published in
   `top`, where a signal handler on this thread may read it. */
static inline void pfm1_use_frame(PFM1_frame_t *frame) {
    PFM1C_tab_t *thread = frame->thread;
    PFM1_frame_t *below = thread->top;
    if (below->link != 0) {
        below->ffdc = below->link->ffdc;
        below->ffdc_arg = below->link->ffdc_arg;
    } else {
        below->ffdc = 0;
        below->ffdc_arg = 0;
    }
    below->status = PFM1_ARMED;
    below->inhibit = thread->inhibit;
    frame->link = below;
    __atomic_store_n(&thread->top, frame, __ATOMIC_RELEASE);
}

/* PFM1__DropFrame in line: the out-of-order case goes to the library. */
static inline void pfm1_drop_frame(PFM1_frame_t *frame, const char *file, int32_t line) {
    PFM1C_tab_t *thread = frame->thread;
    if (__builtin_expect(thread->top == frame, 1))
        __atomic_store_n(&thread->top, frame->link, __ATOMIC_RELEASE);
    else
        PFM1__DropFrame(thread, frame, file, line);
}

/* Layout of the records callers see. */
WXR_STATIC_ASSERT(offsetof(PFM1_frame_t, link) == 0, "PFM1_frame_t layout");
WXR_STATIC_ASSERT(offsetof(PFM1_frame_t, thread) == 8, "PFM1_frame_t layout");
WXR_STATIC_ASSERT(offsetof(PFM1_frame_t, status) == 16, "PFM1_frame_t layout");
WXR_STATIC_ASSERT(offsetof(PFM1_frame_t, inhibit) == 20, "PFM1_frame_t layout");
WXR_STATIC_ASSERT(offsetof(PFM1_frame_t, ffdc) == 24, "PFM1_frame_t layout");
WXR_STATIC_ASSERT(offsetof(PFM1_frame_t, ffdc_arg) == 32, "PFM1_frame_t layout");
WXR_STATIC_ASSERT(offsetof(PFM1_frame_t, resume) == 40, "PFM1_frame_t layout");
WXR_STATIC_ASSERT(offsetof(PFM1C_tab_t, top) == 0, "PFM1C_tab_t layout");
WXR_STATIC_ASSERT(offsetof(PFM1C_tab_t, status) == 8, "PFM1C_tab_t layout");
WXR_STATIC_ASSERT(offsetof(PFM1C_tab_t, signal) == 16, "PFM1C_tab_t layout");
WXR_STATIC_ASSERT(offsetof(PFM1C_tab_t, process) == 24, "PFM1C_tab_t layout");
WXR_STATIC_ASSERT(offsetof(PFM1C_tab_t, inhibit) == 32, "PFM1C_tab_t layout");
WXR_STATIC_ASSERT(offsetof(PFM1C_tab_t, base) == 40, "PFM1C_tab_t layout");

#endif /* PFM1_H */
