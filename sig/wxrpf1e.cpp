// SPDX-License-Identifier: Apache-2.0
// PFM1__EnableFFDC: the innermost open region's first-failure capture
// callback, kept in the frame below the top.
#include "sig/internal.h"

void PFM1__EnableFFDC(PFM1C_tab_t *thread, PFM1_ffdc_t callback, void *argument) {
    PFM1_frame_t *below = thread->top->link;
    if (below == nullptr) return;
    below->ffdc = callback;
    below->ffdc_arg = argument;
}
