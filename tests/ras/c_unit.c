/* SPDX-License-Identifier: Apache-2.0 */
/* A caller's unit written in C: its unit record's texts are string literals
   (read-only memory), and its trace point is the header's in-line test. */
#include "ras1.h"

#include "c_unit.h"

RAS1_UNIT("SRC/Dir/Caller.C", "2.3", "CALLER", RAS1_APPLICATION | RAS1_AGENT, NULL);

const char c_unit_file_name[] = "SRC/Dir/Caller.C";

int32_t c_unit_work(int32_t x) {
    RAS1_ENTRY(trace, "c_unit_work", RAS1_PUBLIC);
    uint32_t flags = RAS1_FLAGS(trace);
    int32_t result = x * 2;
    if (flags & RAS1_FLOW) RAS1_Event(&trace, __LINE__, RAS1_EV_ENTRY);
    if (flags & RAS1_DETAIL) RAS1_Printf(&trace, __LINE__, "x=%d\n", x);
    if (flags & RAS1_FLOW) RAS1_Event(&trace, __LINE__, RAS1_EV_EXIT_VALUE, (uint32_t)result);
    return result;
}

RAS1_unit_t *c_unit_record(void) {
    return &RAS1__CUB_;
}
