/* SPDX-License-Identifier: Apache-2.0 */
/* The C caller unit of the trace tests. */
#ifndef RAS_TEST_C_UNIT_H
#define RAS_TEST_C_UNIT_H

#include "ras1.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Doubles x, with a trace point that writes its entry, a DETAIL message
   "x=%d" and its exit with the value. */
int32_t c_unit_work(int32_t x);
/* The unit's record. */
RAS1_unit_t *c_unit_record(void);
/* The text of the unit's file name as compiled. */
extern const char c_unit_file_name[];

#ifdef __cplusplus
}
#endif

#endif
