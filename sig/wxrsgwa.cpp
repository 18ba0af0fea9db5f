// SPDX-License-Identifier: Apache-2.0
// SIG1_Wait: not supported.
#include "sig/internal.h"

uint32_t SIG1_Wait(const SIG1_mask_t *) {
    return STC1_SystemError;
}
