// SPDX-License-Identifier: Apache-2.0
// WXRCS_Unload: a module's library closed and its block freed, once the last
// load has been given back.
#include "csv/internal.h"
#include "ras/trace.h"
#include "runtime/internal.h"
#include "runtime/list.h"

#include <dlfcn.h>

#include <cstdlib>

WXRCS_UNIT("wxrcsun");

void WXRCS_Unload(WXRCS_mcb_t *mcb) {
    WXRRA_TRACE(trace, "WXRCS_Unload", RAS1_RESTRICTED);
    WXRCS_cvt_t *cvt = WXRCS_Locate("wxrcsun", __LINE__);
    {
        WXRSS_LockGuard guard(cvt->lock);
        mcb->state = WXRCS_state_t::closing;
        mcb->busy = WXRCS_Self();
    }
    // The block stays on the ring while the library closes, so that a load
    // of the same name waits and the module is loaded afresh.
    if (mcb->loaded != 0) {
        WXRCS_InLoader in_loader;
        dlclose(mcb->library);
    }
    {
        WXRSS_LockGuard guard(cvt->lock);
        WXRSS_RingRemove(&mcb->link);
        WXRCS_Broadcast(cvt);
    }
    // Unreachable now: off the ring, its handle revoked.
    for (WXRSS_ring_t *l = mcb->entries.next; l != &mcb->entries;) {
        WXRSS_ring_t *next = l->next;
        std::free(WXRSS_RingOwner<WXRCS_ecb_t>(l));
        l = next;
    }
    std::free(mcb);
}
