// SPDX-License-Identifier: Apache-2.0
// Search of a table of fixed-size elements.
#include "format/internal.h"

namespace {

const void *element_at(const void *table, uint32_t size, int64_t position) {
    return static_cast<const char *>(table) + static_cast<size_t>(size) * (position - 1);
}

} // namespace

// Positions run from 1 to count. The linear mode treats `compare` as a
// predicate; the bisection modes remember the nearest element on the side
// they ask for.
uint32_t BSS1_FindFixedKey(const void *table, const void *key, uint32_t size, int32_t count,
                           BSS1_compare_t compare, void **element, int32_t mode) {
    *element = nullptr;
    if (mode == BSS1_FIND_FIRST_MATCH) {
        for (int32_t i = 1; i <= count; ++i) {
            const void *e = element_at(table, size, i);
            if (compare(key, e, size) != 0) {
                *element = const_cast<void *>(e);
                return STC1_Success;
            }
        }
        return STC1_NotThere;
    }
    if (mode < BSS1_FIND_EQUAL || mode > BSS1_FIND_EQUAL_OR_LESS) mode = BSS1_FIND_EQUAL;

    // 64-bit positions: neither low + high nor mid + 1 can overflow.
    int64_t low = 1, high = count, remembered = 0, found = 0;
    while (found == 0 && low <= high) {
        const int64_t mid = low + (high - low) / 2;
        const int32_t relation = compare(key, element_at(table, size, mid), size);
        if (relation == BSS1_REL_EQUAL) {
            found = mid;
        } else if (relation == BSS1_REL_GREATER) {
            low = mid + 1;
            if (mode == BSS1_FIND_LESS || mode == BSS1_FIND_EQUAL_OR_LESS) remembered = mid;
        } else {
            high = mid - 1;
            if (mode == BSS1_FIND_EQUAL || mode == BSS1_FIND_GREATER ||
                mode == BSS1_FIND_EQUAL_OR_GREATER)
                remembered = mid;
        }
    }

    int64_t result = 0;
    if (found != 0) {
        if (mode == BSS1_FIND_LESS)
            result = found - 1;
        else if (mode == BSS1_FIND_GREATER)
            result = found < count ? found + 1 : 0;
        else
            result = found;
    } else if (mode != BSS1_FIND_EQUAL) {
        result = remembered;
    }
    if (result == 0) return STC1_NotThere;
    *element = const_cast<void *>(element_at(table, size, result));
    return STC1_Success;
}
