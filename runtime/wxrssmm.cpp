// SPDX-License-Identifier: Apache-2.0
// Memory with a status and a reason.
#include "bss1.h"

#include <cstdlib>

// The range test keeps the cast from cutting a 64-bit size short where size_t is narrower. The
// contents are uninitialised, and a failure leaves *block null.
uint32_t BSS1_GetMem(uint64_t size, void **block, uint32_t *reason) {
    *block = size > SIZE_MAX ? nullptr : std::malloc(static_cast<size_t>(size));
    if (*block == nullptr) {
        *reason = RSN1_Storage;
        return STC1_Shortage;
    }
    *reason = RSN1_NoReason;
    return STC1_Success;
}

// The size is ignored, and a null block is accepted because free does nothing with it.
uint32_t BSS1_FreeMem(uint64_t, void *block, uint32_t *reason) {
    std::free(block);
    *reason = RSN1_NoReason;
    return STC1_Success;
}

uint32_t BSS1_QueryMem(uint64_t *available, uint32_t *reason) {
    *available = UINT64_MAX;
    *reason = RSN1_NoReason;
    return STC1_Success;
}
