// SPDX-License-Identifier: Apache-2.0
// CRF1_New: a console, its resource and its format stream.
#include "cmd/registry.h"
#include "ras/trace.h"

#include "res1.h"

#include <cstdlib>

WXRCR_UNIT("wxrcrn1");

uint32_t CRF1_New(uint32_t *console, void *) {
    WXRRA_TRACE(trace, "CRF1_New", RAS1_PUBLIC);
    WXRCR_cvt_t *cvt = WXRCR_Locate("wxrcrn1", __LINE__);
    if (!WXRCR_Ready(cvt)) return trace.exit(CRF1_NotReady);
    if (console == nullptr) return trace.exit(CRF1_NoStorage);
    auto *c = static_cast<WXRCR_ccb_t *>(std::calloc(1, sizeof(WXRCR_ccb_t)));
    if (c == nullptr) return trace.exit(CRF1_NoStorage);
    if (RES1_Create(&c->handle, cvt->console_type, 0, c) != STC1_Success) {
        std::free(c);
        return trace.exit(CRF1_ResourceFailed);
    }
    if (BSS1_NewFormat(&c->format, c, WXRCR_WriteFormat, 0, 0) != STC1_Success) {
        // The destructor frees the console once the creator's use is back.
        const uint32_t handle = c->handle;
        RES1_Destroy(handle);
        RES1_Drop(handle);
        return trace.exit(CRF1_NoFormat);
    }
    *console = c->handle;
    RES1_Drop(c->handle);
    return trace.exit(CRF1_Success);
}
