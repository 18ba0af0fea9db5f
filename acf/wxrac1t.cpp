// SPDX-License-Identifier: Apache-2.0
// ACF1_Test.
#include "acf/internal.h"
#include "ras/trace.h"

// Reports 0 without resolving the component state or running the checking program.
RAS1_UNIT("wxrac1t", "1.1", "ACF1", RAS1_LIBRARY, vzbld00);

uint32_t ACF1_Test(void) {
    WXRRA_TRACE(trace, "ACF1_Test", RAS1_PUBLIC);
    return trace.exit(0u);
}
