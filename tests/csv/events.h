/* SPDX-License-Identifier: Apache-2.0 */
/* The test programs' record of what the test modules did, in order. The
   programs export it, and the modules, which link nothing, call it. */
#ifndef CSV_TEST_EVENTS_H
#define CSV_TEST_EVENTS_H

#ifdef __cplusplus
extern "C" {
#endif

void csv_test_event(const char *what);

#ifdef __cplusplus
}
#endif

#endif
