// SPDX-License-Identifier: Apache-2.0
// WXRCS_DeleteMCB: the destructor of the module resource type, run by the
// resource manager when the last load is given back.
#include "csv/internal.h"
#include "ras/trace.h"

WXRCS_UNIT("wxrcsdm");

void WXRCS_DeleteMCB(void *mcb) {
    WXRRA_TRACE(trace, "WXRCS_DeleteMCB", RAS1_RESTRICTED);
    WXRCS_Unload(static_cast<WXRCS_mcb_t *>(mcb));
}
