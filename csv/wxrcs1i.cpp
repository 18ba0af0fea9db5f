// SPDX-License-Identifier: Apache-2.0
// CSV1_Identify: a module that is part of the program, announced with its
// entries.
#include "csv/internal.h"
#include "ras/trace.h"
#include "runtime/internal.h"

#include "res1.h"

WXRCS_UNIT("wxrcs1i");

namespace {

// The block that announced entries of `name` join: the first of the name
// that is being loaded (its own constructor may be the caller) or is ready and
// not losing its last load; for the latter a use is taken, to be given back
// once the lock is released. Blocks being unloaded are passed over. Lock held.
WXRCS_mcb_t *find_live(WXRCS_cvt_t *cvt, std::string_view name, uint32_t *used) {
    const WXRCS_name_t parts = WXRCS_SplitName(cvt, name);
    for (WXRSS_ring_t *l = cvt->modules.next; l != &cvt->modules; l = l->next) {
        WXRCS_mcb_t *mcb = WXRSS_RingOwner<WXRCS_mcb_t>(l);
        if (!WXRCS_Reaches(mcb, name, parts)) continue;
        switch (mcb->state) {
        case WXRCS_state_t::opening:
        case WXRCS_state_t::initialising:
            return mcb;
        case WXRCS_state_t::ready:
            if (RES1_Use(mcb->handle, cvt->type, nullptr) == STC1_Success) {
                *used = mcb->handle;
                return mcb;
            }
            break;
        case WXRCS_state_t::closing:
            break;
        }
    }
    return nullptr;
}

} // namespace

uint32_t CSV1_Identify(const CSV1_module_t *module) {
    WXRRA_TRACE(trace, "CSV1_Identify", RAS1_PUBLIC);
    if (module == nullptr || module->name == nullptr ||
        (module->entries == nullptr && module->count > 0))
        return trace.exit(STC1_BadArgument);
    WXRCS_cvt_t *cvt = WXRCS_Locate("wxrcs1i", __LINE__);
    uint32_t status = STC1_Success;
    uint32_t used = 0;
    {
        WXRSS_LockGuard guard(cvt->lock);
        WXRCS_mcb_t *mcb = find_live(cvt, module->name, &used);
        if (mcb == nullptr) {
            status = WXRCS_NewMCB(cvt, module->name, &mcb);
            if (status != STC1_Success) return trace.exit(status);
            // Nothing to load: ready at once. Nobody waits for it, the lock
            // having been held since it was made.
            mcb->state = WXRCS_state_t::ready;
            mcb->busy = nullptr;
        }
        for (int32_t i = 0; i < module->count; ++i) {
            const CSV1_entry_t &pair = module->entries[i];
            WXRCS_ecb_t *ecb = nullptr;
            if (WXRCS_NewECB(mcb, pair.name != nullptr ? pair.name : "", &ecb) != STC1_Success) {
                status = STC1_BadArgument;
                continue;
            }
            ecb->address = pair.address;
        }
    }
    if (used != 0) RES1_Drop(used);
    return trace.exit(status);
}
