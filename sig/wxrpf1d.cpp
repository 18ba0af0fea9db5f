// SPDX-License-Identifier: Apache-2.0
// PFM1__DropFrame: a frame popped; one that is not on top is a release out
// of order.
#include "sig/internal.h"

RAS1_UNIT("wxrpf1d", "1.1", "PFM1", RAS1_LIBRARY | RAS1_TOOLKIT, vzbld00);

int32_t PFM1__DropFrame(PFM1C_tab_t *thread, PFM1_frame_t *frame, const char *file, int32_t line) {
    RAS1_ENTRY(trace, "PFM1__DropFrame", RAS1_PUBLIC);
    if (thread->top == frame) {
        std::atomic_ref(thread->top).store(frame->link, std::memory_order_release);
        return 0;
    }
    if ((WXRSG_Flags(trace) & RAS1_ANY) != 0)
        RAS1_Printf(&trace, __LINE__, "Bad release order: File(%s) Line(%d)\n", file, line);
    PFM1__Raise(thread, PFM1_BAD_RELEASE);
}
