// SPDX-License-Identifier: Apache-2.0
// PFM1_Signal: a handler of the calling thread's own.
#include "sig/internal.h"

uint32_t PFM1_Signal(int32_t signal, PFM1_handler_t handler) {
    return PFM1C_Signal(PFM1_Thread(), signal, handler);
}
