// SPDX-License-Identifier: Apache-2.0
// CRF1_Unregister: destroys a manager's resource; the manager goes when the
// last line running it ends.
#include "cmd/registry.h"
#include "ras/trace.h"

#include "res1.h"

WXRCR_UNIT("wxrcru1");

uint32_t CRF1_Unregister(uint32_t manager) {
    WXRRA_TRACE(trace, "CRF1_Unregister", RAS1_PUBLIC);
    WXRCR_cvt_t *cvt = WXRCR_Locate("wxrcru1", __LINE__);
    void *object = nullptr;
    // The use proves that the handle is a manager's: a console's handle would
    // otherwise destroy the console.
    if (!WXRCR_Ready(cvt) || RES1_Use(manager, cvt->manager_type, &object) != STC1_Success)
        return trace.exit(CRF1_BadManager);
    RES1_Destroy(manager);
    RES1_Drop(manager);
    return trace.exit(CRF1_Success);
}
