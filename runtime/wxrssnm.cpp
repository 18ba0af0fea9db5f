// SPDX-License-Identifier: Apache-2.0
// Status and reason names.
#include "bss1.h"

namespace {

template <int N> constexpr bool codes_are_positions(const int (&codes)[N]) {
    for (int i = 0; i < N; ++i)
        if (codes[i] != i) return false;
    return true;
}

#define WXR_CODE_(code, name) code,
constexpr int status_codes[] = {STC1_STATUS_MAP(WXR_CODE_)};
constexpr int reason_codes[] = {RSN1_REASON_MAP(WXR_CODE_)};
#undef WXR_CODE_
static_assert(codes_are_positions(status_codes) && sizeof status_codes / sizeof(int) == 12);
static_assert(codes_are_positions(reason_codes) && sizeof reason_codes / sizeof(int) == 65);

// The ranges that GetName answers for are one short of the tables.
constexpr int32_t status_named_max = 10;
constexpr int32_t reason_named_max = 63;

} // namespace

#define WXR_NAME_(code, name) #name,
const char STC1_NAM[STC1_STATUS_COUNT][20] = {STC1_STATUS_MAP(WXR_NAME_)};
const char RSN1_NAM[RSN1_REASON_COUNT][20] = {RSN1_REASON_MAP(WXR_NAME_)};
#undef WXR_NAME_

uint32_t STC1_GetName(int32_t code, const char **name) {
    if (code < 0 || code > status_named_max) return STC1_NotThere;
    *name = STC1_NAM[code];
    return STC1_Success;
}

uint32_t RSN1_GetName(int32_t code, const char **name) {
    if (code < 0 || code > reason_named_max) return STC1_NotThere;
    *name = RSN1_NAM[code];
    return STC1_Success;
}
