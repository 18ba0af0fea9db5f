// SPDX-License-Identifier: Apache-2.0
// CSV1_Entry: an entry point by name, announced or found in the module's
// library, where the symbol is then kept for the next lookup.
#include "csv/internal.h"
#include "ras/trace.h"
#include "runtime/internal.h"

#include "res1.h"

WXRCS_UNIT("wxrcs1e");

namespace {

// The first entry of the name, announced ones first. Lock held.
WXRCS_ecb_t *find_entry(WXRCS_mcb_t *mcb, std::string_view name) {
    for (WXRSS_ring_t *l = mcb->entries.next; l != &mcb->entries; l = l->next) {
        WXRCS_ecb_t *ecb = WXRSS_RingOwner<WXRCS_ecb_t>(l);
        if (ecb->name == name) return ecb;
    }
    return nullptr;
}

} // namespace

uint32_t CSV1_Entry(uint32_t handle, const char *name, void **address) {
    WXRRA_TRACE(trace, "CSV1_Entry", RAS1_PUBLIC);
    if (address != nullptr) *address = nullptr;
    WXRCS_cvt_t *cvt = WXRCS_Locate("wxrcs1e", __LINE__);
    void *object = nullptr;
    if (RES1_Use(handle, cvt->type, &object) != STC1_Success) return trace.exit(STC1_ProtocolError);
    auto *mcb = static_cast<WXRCS_mcb_t *>(object);
    const char *wanted = name != nullptr ? name : "";
    void *found = nullptr;
    uint32_t status = STC1_Success;
    bool look_up = false;
    {
        WXRSS_LockGuard guard(cvt->lock);
        if (!WXRCS_Visible(mcb))
            status = STC1_ProtocolError;
        else if (const WXRCS_ecb_t *ecb = find_entry(mcb, wanted))
            found = ecb->address;
        else if (mcb->library == nullptr)
            status = STC1_NotThere; // announced only: there is no file to look in
        else
            look_up = true;
    }
    // The platform loader's lookup takes the loader's lock, which a thread
    // running a module constructor holds while it may wait for this one.
    if (look_up) {
        status = WXRCS_FindEntry(mcb, wanted, &found);
        if (status == STC1_Success) {
            WXRSS_LockGuard guard(cvt->lock);
            WXRCS_ecb_t *ecb = nullptr;
            if (find_entry(mcb, wanted) == nullptr &&
                WXRCS_NewECB(mcb, wanted, &ecb, WXRCS_where_t::tail) == STC1_Success)
                ecb->address = found;
        }
    }
    RES1_Drop(handle);
    if (address != nullptr) *address = found;
    return trace.exit(status);
}
