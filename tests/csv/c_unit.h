/* SPDX-License-Identifier: Apache-2.0 */
#ifndef CSV_TEST_C_UNIT_H
#define CSV_TEST_C_UNIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Identifies, loads and looks up a module from C; its entry's result, or a
   negative step number on failure. */
int32_t csv_c_unit_run(void);

#ifdef __cplusplus
}
#endif

#endif
