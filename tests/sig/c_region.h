/* SPDX-License-Identifier: Apache-2.0 */
/* A caller's unit in C that opens protected regions with the header's
   macros. */
#ifndef SIG_TEST_C_REGION_H
#define SIG_TEST_C_REGION_H

#include "pfm1.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stores 7 through `cell` inside a region: 0, or the status raised. */
uint64_t c_region_store(int *cell);
/* Raises `status` inside a region: *resumed tells whether the resume code
   ran; the result is the status it saw. */
uint64_t c_region_raise(uint64_t status, int *resumed);

#ifdef __cplusplus
}
#endif

#endif
