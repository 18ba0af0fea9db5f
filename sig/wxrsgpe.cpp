// SPDX-License-Identifier: Apache-2.0
// SIG1_Pending: not supported.
#include "sig/internal.h"

uint32_t SIG1_Pending(SIG1_mask_t *) {
    return STC1_SystemError;
}
