// SPDX-License-Identifier: Apache-2.0
// WXRCS_NewECB: an entry control block with its name.
#include "csv/internal.h"
#include "ras/trace.h"

#include <cstdlib>
#include <cstring>

// Makes an entry block for a module and links it into that module's ring, its address still null
// for the caller to fill in.
WXRCS_UNIT("wxrcsne");

uint32_t WXRCS_NewECB(WXRCS_mcb_t *mcb, std::string_view name, WXRCS_ecb_t **result,
                      WXRCS_where_t where) {
    WXRRA_TRACE(trace, "WXRCS_NewECB", RAS1_RESTRICTED);
    *result = nullptr;
    // One block for record, name and NUL, so the single free in WXRCS_Unload releases both; `name`
    // need not be NUL-terminated.
    auto *ecb = static_cast<WXRCS_ecb_t *>(std::malloc(sizeof(WXRCS_ecb_t) + name.size() + 1));
    if (ecb == nullptr) return trace.exit(STC1_BadArgument);
    auto *text = reinterpret_cast<char *>(ecb + 1);
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    ecb->name = text;
    ecb->address = nullptr;
    if (where == WXRCS_where_t::head)
        WXRSS_RingInsertAfter(&mcb->entries, &ecb->link);
    else
        WXRSS_RingInsertBefore(&mcb->entries, &ecb->link);
    *result = ecb;
    return trace.exit(STC1_Success);
}
