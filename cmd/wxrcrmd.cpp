// SPDX-License-Identifier: Apache-2.0
// The managers' resource destructor.
#include "cmd/registry.h"
#include "ras/trace.h"
#include "runtime/internal.h"
#include "runtime/list.h"

#include <cstdlib>

// Unlinks a manager before freeing its subcommands and itself, so that no search of the list can
// meet freed storage.
WXRCR_UNIT("wxrcrmd");

void WXRCR_ManagerDestructor(void *manager) {
    WXRRA_TRACE(trace, "WXRCR_ManagerDestructor", RAS1_RESTRICTED);
    auto *m = static_cast<WXRCR_mcb_t *>(manager);
    WXRCR_cvt_t *cvt = WXRCR_Locate("wxrcrmd", __LINE__);
    {
        WXRSS_LockGuard guard(cvt->registry_lock);
        // A manager refused as a duplicate was never listed; its link points to itself.
        WXRSS_RingRemove(&m->link);
    }
    WXRSS_FreeList(m->subcommands);
    std::free(m);
}
