// SPDX-License-Identifier: Apache-2.0
// In-place sorts of tables of fixed-size elements.
#include "format/internal.h"

#include <cstring>

namespace {

char *at(void *table, uint32_t size, int64_t index) {
    return static_cast<char *>(table) + static_cast<size_t>(size) * index;
}

// One gapped insertion pass: each element moves down past the elements
// `gap` apart that it sorts strictly before, so equal elements keep their
// order within the pass.
void gapped_pass(void *table, uint32_t size, int32_t count, BSS1_compare_t compare, int32_t gap,
                 void *scratch) {
    for (int64_t i = gap; i < count; ++i) {
        std::memcpy(scratch, at(table, size, i), size);
        int64_t j = i;
        while (j >= gap && compare(scratch, at(table, size, j - gap), size) == BSS1_REL_LESS) {
            std::memcpy(at(table, size, j), at(table, size, j - gap), size);
            j -= gap;
        }
        if (j != i) std::memcpy(at(table, size, j), scratch, size);
    }
}

// Gapped passes from `gap` down to 1, each gap a third of the one before
// (so a first gap of 1 is one insertion sort), with one scratch element.
uint32_t sort_by_gaps(void *table, uint32_t size, int32_t count, BSS1_compare_t compare,
                      int64_t gap) {
    if (count < 2) return STC1_Success;
    void *scratch;
    uint32_t reason;
    const uint32_t status = BSS1_GetMem(size, &scratch, &reason);
    if (status != STC1_Success) return status;
    for (; gap >= 1; gap /= 3)
        gapped_pass(table, size, count, compare, static_cast<int32_t>(gap), scratch);
    return BSS1_FreeMem(size, scratch, &reason);
}

} // namespace

uint32_t WXRSS_InsertionSort(void *table, uint32_t size, int32_t count, BSS1_compare_t compare) {
    return sort_by_gaps(table, size, count, compare, 1);
}

// Gaps of h = 3h + 1 (1, 4, 13, 40, ...), from the largest not above the
// count down to 1.
uint32_t WXRSS_ShellSort(void *table, uint32_t size, int32_t count, BSS1_compare_t compare) {
    int64_t gap = 1;
    while (3 * gap + 1 <= count)
        gap = 3 * gap + 1;
    return sort_by_gaps(table, size, count, compare, gap);
}

uint32_t BSS1_SortList(void *table, uint32_t size, int32_t count, BSS1_compare_t compare,
                       int32_t method) {
    switch (method) {
    case BSS1_SORT_SHELL:
        return WXRSS_ShellSort(table, size, count, compare);
    case BSS1_SORT_INSERTION:
        return WXRSS_InsertionSort(table, size, count, compare);
    default:
        return STC1_BadArgument;
    }
}
