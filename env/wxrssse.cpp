// SPDX-License-Identifier: Apache-2.0
// BSS1_SetEnv: an assignment kept in step with the process environment.
#include "env/internal.h"
#include "runtime/internal.h"

#include <cstdlib>
#include <cstring>

int32_t BSS1_SetEnv(const char *name, uint64_t name_length, const char *value,
                    uint64_t value_length) {
    if (name == nullptr) return 0;
    if (name_length == UINT64_MAX || name_length == 0) name_length = std::strlen(name);
    if (value == nullptr)
        value_length = 0;
    else if (value_length == UINT64_MAX)
        value_length = std::strlen(value);
    // The process environment's text takes both lengths, the '=' and the NUL;
    // each addition is checked on its own, so that no length can wrap it.
    if (name_length == 0 || value_length > UINT64_MAX - 2 ||
        name_length > UINT64_MAX - 2 - value_length)
        return 0;

    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrssse", __LINE__);
    WXRSS_LockGuard guard(cvt->store_lock);
    int32_t modifier = WXRSS_MOD_NONE;
    WXRSS_var_t *e = WXRSS_VarFind(cvt, name, name_length, &modifier, WXRSS_find::or_create);
    if (e == nullptr) return 0;
    if (modifier == WXRSS_MOD_REPLACE) e->flags &= static_cast<uint8_t>(~WXRSS_VAR_HOST);
    // Without storage for the text the process environment is left alone
    // too, and the failure reported.
    if (!WXRSS_VarSet(cvt, e, value, value_length, WXRSS_set::replace)) return 0;

    // The text belongs to the process environment from now on: it is process
    // storage and never freed.
    auto *text =
        static_cast<char *>(BSS1_ProcessStg(name_length + value_length + 2, BSS1_STG_UNALIGNED));
    if (text == nullptr) return 0;
    std::memcpy(text, name, name_length);
    text[name_length] = '=';
    if (value_length != 0) std::memcpy(text + name_length + 1, value, value_length);
    return putenv(text) == 0 ? 1 : 0;
}
