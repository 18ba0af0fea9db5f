/* SPDX-License-Identifier: Apache-2.0 */
/* docs/examples/hello.c: a first trace point. */
#include <ras1.h>

/* The unit record of this source file: its name in records, its level, its
   component and its kind. */
RAS1_UNIT("hello", "1.0", "HELLO", RAS1_APPLICATION, NULL);

static int add(int a, int b) {
    RAS1_ENTRY(trace, "add", RAS1_PRIVATE);
    const uint32_t flags = RAS1_FLAGS(trace); /* one comparison when nothing changed */
    const int sum = a + b;
    if (flags & RAS1_FLOW) RAS1_Event(&trace, __LINE__, RAS1_EV_ENTRY);
    if (flags & RAS1_DETAIL) RAS1_Printf(&trace, __LINE__, "%d + %d = %d\n", a, b, sum);
    if (flags & RAS1_FLOW) RAS1_Event(&trace, __LINE__, RAS1_EV_EXIT_VALUE, (uint32_t)sum);
    return sum;
}

int main(void) {
    return add(2, 3) == 5 ? 0 : 1;
}
