/* SPDX-License-Identifier: Apache-2.0 */
/* Regions written in C, held to C99: the header's macros, a callback and an
   early way out of the body. */
#include "pfm1.h"

#include "c_region.h"

static void note(void *argument) {
    *(volatile int *)argument = 1;
}

/* A real store through the pointer, null included: the sanitizer's check
   would report a null one before it faults. */
__attribute__((no_sanitize_undefined)) static void store(int *cell) {
    *(volatile int *)cell = 7;
}

uint64_t c_region_store(int *cell) {
    PFM1_frame_t frame;
    volatile int noted = 0;
    volatile uint64_t status = 0;
    PFM1_TRY(frame) {
        PFM1_ENABLE_FFDC(frame, note, (void *)&noted);
        if (cell != NULL && *cell != 0) {
            PFM1_LEAVE(frame);
            return 1;
        }
        store(cell);
    }
    PFM1_CATCH(frame) {
        status = PFM1_STATUS();
        if (!noted) status = 2;
    }
    PFM1_END_TRY(frame);
    return status;
}

uint64_t c_region_raise(uint64_t status, int *resumed) {
    PFM1_frame_t frame;
    *resumed = 0;
    PFM1_TRY(frame) {
        PFM1__Raise(NULL, status);
    }
    PFM1_CATCH(frame) {
        *resumed = 1;
    }
    PFM1_END_TRY(frame);
    return PFM1_STATUS();
}
