// SPDX-License-Identifier: Apache-2.0
// SIG1C_DeleteThread: the thread's state goes with the thread; signal
// context must not find it afterwards.
#include "sig/internal.h"

void SIG1C_DeleteThread(void *state) {
    if (WXRSG_Thread.signals == state) WXRSG_Thread.signals = nullptr;
}
