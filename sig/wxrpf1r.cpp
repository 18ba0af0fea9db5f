// SPDX-License-Identifier: Apache-2.0
// PFM1__Raise: the innermost region left, its resume point reached with the
// status.
//
// On the way out the thread is put back as it was when the region was
// opened: from signal context, the signal mask of the interrupted code is
// restored (setjmp saved none, and the catcher had blocked the signal and the
// asynchronous ones), and PFM1_Inhibit stretches the body opened are closed.
// The process ends only with _exit in signal context, where exit's handlers
// could deadlock.
#include "sig/internal.h"

#include <unistd.h>

#include <cstdlib>

RAS1_UNIT("wxrpf1r", "1.1", "PFM1", RAS1_LIBRARY | RAS1_TOOLKIT, vzbld00);

namespace {

[[noreturn]] void end_process(int code) {
    if (WXRSG_InSignal()) _exit(code & 0xff);
    std::exit(code);
}

// "<what>: Status(%08lX)" as a record, or written directly in signal context.
void status_message(RAS1_entry_t *trace, uint32_t flags, int32_t line, const char *what,
                    uint64_t status) {
    if (WXRSG_InSignal()) {
        WXRSG_Line<128> text;
        text.text(what).text(": Status(").hex(status, 8).text(")\n");
        WXRSG_WriteFatal(text.view());
    } else if ((flags & RAS1_ANY) != 0) {
        RAS1_Printf(trace, static_cast<uint32_t>(line), "%s: Status(%08lX)\n", what, status);
    }
}

} // namespace

void PFM1__Raise(PFM1C_tab_t *thread, uint64_t status) {
    RAS1_ENTRY(trace, "PFM1__Raise", RAS1_PUBLIC);
    const uint32_t flags = WXRSG_Flags(trace);
    if ((flags & RAS1_STATE) != 0)
        RAS1_Printf(&trace, __LINE__, "Raising PFM1 signal: Status(%08lX)\n", status);
    PFM1C_tab_t *const own = WXRSG_Thread.record;
    if (thread == nullptr) thread = own;
    if (thread != own) {
        // Jumping onto another thread's stack is never right: a release out
        // of order of the caller's own innermost region.
        if ((flags & RAS1_ANY) != 0)
            RAS1_Printf(&trace, __LINE__, "Bad release order: File(%s) Line(%d)\n", "wxrpf1r",
                        __LINE__);
        thread = own;
        status = PFM1_BAD_RELEASE;
    }
    PFM1_frame_t *top = thread != nullptr ? thread->top : nullptr;
    if (thread != nullptr && top == nullptr) {
        status_message(&trace, flags, __LINE__, "Bad release order", status);
        end_process(-1);
    }
    if (top == nullptr || top->link == nullptr) {
        if (status == 0) end_process(0);
        status_message(&trace, flags, __LINE__, "Unhandled exception", status);
        end_process(-1);
    }
    if (top->thread != thread) {
        if ((flags & RAS1_ANY) != 0)
            RAS1_Printf(&trace, __LINE__, "Bad release order: File(%s) Line(%d)\n", "wxrpf1r",
                        __LINE__);
        status = PFM1_BAD_RELEASE;
    }
    PFM1_frame_t *const resume = top->link;
    // The mask and the depth come back while the region is still open: a
    // signal held back meanwhile that arrives now raises in the same region
    // (and takes the place of this raise), not in an enclosing one.
    WXRSG_LeaveSignalContext();
    WXRPF_UnwindInhibit(thread, resume->inhibit);
    std::atomic_ref(thread->top).store(resume, std::memory_order_release);
    thread->status = status;
    int value = static_cast<int>(static_cast<uint32_t>(status));
    if (status == 0 || value == 0) value = static_cast<int>(PFM1_ZERO_RAISED);
    longjmp(resume->resume, value);
}
