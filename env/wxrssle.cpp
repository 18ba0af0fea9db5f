// SPDX-License-Identifier: Apache-2.0
// BSS1_LocateEnv: the value of the first of alternative names.
#include "env/internal.h"
#include "runtime/internal.h"

const char *BSS1_LocateEnv(const char *name) {
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrssle", __LINE__);
    WXRSS_LockGuard guard(cvt->store_lock);
    return WXRSS_VarGet(cvt, name);
}
