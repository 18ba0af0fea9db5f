// SPDX-License-Identifier: Apache-2.0
// PFM1__UseFrame: a frame pushed (PFM1_TRY does the same in line).
#include "sig/internal.h"

int32_t PFM1__UseFrame(PFM1C_tab_t *thread, PFM1_frame_t *frame) {
    // Frames belong to their thread: pushing on another's would corrupt it.
    if (thread != WXRSG_Thread.record) PFM1__Raise(thread, PFM1_BAD_RELEASE);
    frame->thread = thread;
    pfm1_use_frame(frame);
    return 0;
}
