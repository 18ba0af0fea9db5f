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
// The counts of the headers are the numbers of rows; with codes equal to
// positions they are one past the last code.
static_assert(codes_are_positions(status_codes));
static_assert(codes_are_positions(reason_codes));

// The ranges that GetName answers for stop one short of the tables: the
// last row of each (Authority, User) has a name but no GetName.
constexpr int32_t status_named_max = STC1_STATUS_COUNT - 2;
constexpr int32_t reason_named_max = RSN1_REASON_COUNT - 2;
static_assert(status_named_max + 1 == STC1_Authority && reason_named_max + 1 == RSN1_User);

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
