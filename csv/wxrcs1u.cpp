// SPDX-License-Identifier: Apache-2.0
// CSV1_Unload: one load given back; the last unloads the module.
#include "csv/internal.h"
#include "ras/trace.h"
#include "runtime/internal.h"

#include "res1.h"

WXRCS_UNIT("wxrcs1u");

uint32_t CSV1_Unload(uint32_t handle) {
    WXRRA_TRACE(trace, "CSV1_Unload", RAS1_PUBLIC);
    WXRCS_cvt_t *cvt = WXRCS_Locate("wxrcs1u", __LINE__);
    void *object = nullptr;
    if (RES1_Use(handle, cvt->type, &object) != STC1_Success) return trace.exit(STC1_ProtocolError);
    const auto *mcb = static_cast<const WXRCS_mcb_t *>(object);
    bool visible = false;
    bool loaded = false;
    {
        WXRSS_LockGuard guard(cvt->lock);
        visible = WXRCS_Visible(mcb);
        loaded = mcb->loaded != 0;
    }
    // The use just taken: never the last, while the caller holds its load.
    RES1_Drop(handle);
    if (!visible) return trace.exit(STC1_ProtocolError);
    // A module announced by CSV1_Identify keeps its creation use for ever.
    if (!loaded) return trace.exit(STC1_Success);
    return trace.exit(RES1_Drop(handle) == STC1_Success ? STC1_Success : STC1_ProtocolError);
}
