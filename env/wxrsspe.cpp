// SPDX-License-Identifier: Apache-2.0
// BSS1_PutEnv: an assignment line, then the caller's text into the process
// environment.
#include "env/internal.h"
#include "runtime/internal.h"

#include <cstdlib>

int32_t BSS1_PutEnv(char *text) {
    if (text == nullptr) return 1;
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrsspe", __LINE__);
    WXRSS_LockGuard guard(cvt->store_lock);
    if (WXRSS_VarLoad(cvt, text, WXRSS_load::line) != WXRSS_loaded::applied) return 1;
    return putenv(text) == 0 ? 0 : 1;
}
