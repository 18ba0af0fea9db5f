// SPDX-License-Identifier: Apache-2.0
// PFM1__CallFFDC: the innermost region's first-failure capture callback, run
// in a protected region of its own that has no callback, so that a fault
// inside it is caught and does not run it again.
//
// Called by the generic handler, this runs in signal context with the
// faulting signal blocked. The mask of the interrupted code is restored
// before the callback (the asynchronous signals still blocked), so that a
// fault inside it is delivered rather than ending the process; the region is
// opened inside the delivery, and a raise into it finds the delivery gone (a
// raise leaves signal context), so it is put back.
#include "sig/internal.h"

RAS1_UNIT("wxrpf1c", "1.1", "PFM1", RAS1_LIBRARY | RAS1_TOOLKIT, vzbld00);

void PFM1__CallFFDC(PFM1C_tab_t *thread) {
    RAS1_ENTRY(trace, "PFM1__CallFFDC", RAS1_PUBLIC);
    PFM1_frame_t *below = thread->top->link;
    if (below == nullptr || below->ffdc == nullptr) return;
    const PFM1_ffdc_t callback = below->ffdc;
    void *const argument = below->ffdc_arg;
    WXRSG_delivery_t *const delivery = WXRSG_Thread.delivery;
    WXRSG_RestoreMask();

    PFM1_frame_t frame;
    frame.thread = thread;
    if (setjmp(thread->top->resume) == 0) {
        pfm1_use_frame(&frame);
        if ((WXRSG_Flags(trace) & RAS1_STATE) != 0)
            RAS1_Printf(&trace, __LINE__, "ffdc=%p, arg=%p\n", reinterpret_cast<void *>(callback),
                        argument);
        PFM1__EnableFFDC(thread, nullptr, nullptr);
        callback(argument);
        if (thread->top == &frame)
            std::atomic_ref(thread->top).store(frame.link, std::memory_order_release);
        else
            PFM1__DropFrame(thread, &frame, "wxrpf1c", __LINE__);
    } else {
        WXRSG_Thread.delivery = delivery;
    }
}
