// SPDX-License-Identifier: Apache-2.0
// The destructor of login records: WXRAC_DeleteLAB.
#include "acf/internal.h"
#include "ras/trace.h"

#include <cstdlib>

// Ends a login record, either as the registered resource destructor or straight from ACF1_Login
// when no resource took the record over.
RAS1_UNIT("wxracdl", "1.1", "ACF1", RAS1_LIBRARY, vzbld00);

void WXRAC_DeleteLAB(void *record) {
    WXRRA_TRACE(trace, "WXRAC_DeleteLAB", RAS1_RESTRICTED);
    auto *login = static_cast<WXRAC_lab_t *>(record);
    if (login == nullptr) return;
    if (login->state == WXRAC_LIVE) login->state = 0;
    // The user name lies in the same block, so one free releases both.
    std::free(login);
}
