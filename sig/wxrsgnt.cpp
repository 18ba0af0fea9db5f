// SPDX-License-Identifier: Apache-2.0
// SIG1C_NewThread: the signal services' state of a thread, and its
// descriptor.
#include "sig/internal.h"

void SIG1C_NewThread(void *state) {
    auto *thread = static_cast<SIG1C_tab_t *>(state);
    thread->process = WXRSG_Process("wxrsgnt", __LINE__);
    WXRSG_Thread.signals = thread;
    if (WXRSG_Thread.number == 0) WXRSG_Thread.number = BSS1_ThreadID();
}

BSS1_descriptor_t SIG1C_TAB_BSS1__T =
    BSS1_DESCRIPTOR_INIT(sizeof(SIG1C_tab_t), SIG1C_NewThread, SIG1C_DeleteThread);
