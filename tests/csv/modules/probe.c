/* SPDX-License-Identifier: Apache-2.0 */
/* A plain module: it reports its constructor, initialisation entry and
   destructor to the test program, and exports a few entries. Built under
   several names; PROBE_NAME names it in its reports. With PROBE_SLOW its
   initialisation entry takes a while, and probe_ready tells whether it has
   finished. */
#include "events.h"

#include <time.h>

static volatile int ready;

__attribute__((constructor)) static void probe_constructor(void) {
    csv_test_event(PROBE_NAME " constructor");
}

__attribute__((destructor)) static void probe_destructor(void) {
    csv_test_event(PROBE_NAME " destructor");
}

void wxrcs99(void) {
#ifdef PROBE_SLOW
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, NULL);
#endif
    ready = 1;
    csv_test_event(PROBE_NAME " wxrcs99");
}

int probe_value(void) {
    return 42;
}

int probe_ready(void) {
    return ready;
}

void probe_link(void) {
    csv_test_event(PROBE_NAME " link");
}
