// SPDX-License-Identifier: Apache-2.0
// ACF1_Logout: the login's resource is destroyed; its record goes when the
// last use of it is given back.
#include "acf/internal.h"
#include "ras/trace.h"
#include "res1.h"

RAS1_UNIT("wxrac1o", "1.1", "ACF1", RAS1_LIBRARY, vzbld00);

uint32_t ACF1_Logout(uint32_t handle) {
    WXRRA_TRACE(trace, "ACF1_Logout", RAS1_PUBLIC);
    WXRAC_cvt_t *cvt = WXRAC_Resolve("wxrac1o", __LINE__);
    void *object = nullptr;
    if (RES1_Use(handle, cvt->type, &object) != STC1_Success)
        return trace.exit(static_cast<uint32_t>(ACF1_NotThere));
    RES1_Destroy(handle);
    RES1_Drop(handle);
    return trace.exit(static_cast<uint32_t>(ACF1_Accepted));
}
