// SPDX-License-Identifier: Apache-2.0
// SIG1_Query: as many whole fields of the query record as the caller's size
// covers.
#include "sig/internal.h"

#include <cstddef>
#include <cstring>

// Copies the anchor block's signal range, masks and asynchronous count into the caller's record,
// and returns 0, or 1 for a null record or a size of 0.
int32_t SIG1_Query(SIG1_query_t *query, uint32_t size) {
    if (query == nullptr || size == 0) return 1;
    const SIG1C_sab_t *sab = WXRSG_Process("wxrsgqy", __LINE__)->sab;
    std::memset(query, 0, size);
    // A field at offset 8 and 8 bytes wide needs a size of 16; with 12 it stays zero. All size
    // bytes are cleared, so they must be writable.
    auto covers = [size](size_t offset, size_t width) { return offset + width <= size; };
    if (covers(offsetof(SIG1_query_t, first), sizeof query->first)) query->first = sab->first;
    if (covers(offsetof(SIG1_query_t, last), sizeof query->last)) query->last = sab->last;
    if (covers(offsetof(SIG1_query_t, available), sizeof query->available))
        query->available = sab->available;
    if (covers(offsetof(SIG1_query_t, async_count), sizeof query->async_count))
        query->async_count = sab->async_count;
    if (covers(offsetof(SIG1_query_t, async), sizeof query->async)) query->async = sab->async;
    return 0;
}
