// SPDX-License-Identifier: Apache-2.0
// CRF1_Delete: destroys a console's resource; the console goes when the last
// line running on it ends.
#include "cmd/registry.h"
#include "ras/trace.h"

#include "res1.h"

WXRCR_UNIT("wxrcrd1");

uint32_t CRF1_Delete(uint32_t console) {
    WXRRA_TRACE(trace, "CRF1_Delete", RAS1_PUBLIC);
    WXRCR_cvt_t *cvt = WXRCR_Locate("wxrcrd1", __LINE__);
    void *object = nullptr;
    if (!WXRCR_Ready(cvt) || RES1_Use(console, cvt->console_type, &object) != STC1_Success)
        return trace.exit(CRF1_BadConsole);
    RES1_Destroy(console);
    RES1_Drop(console);
    return trace.exit(CRF1_Success);
}
