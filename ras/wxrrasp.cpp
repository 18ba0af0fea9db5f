// SPDX-License-Identifier: Apache-2.0
// The string table: interned, never freed texts of filter specifications,
// kept in a tree and carved from a pool of process storage.
#include "ras/internal.h"

#include <cstring>

namespace {

constexpr uint64_t pair_size = 16;
static_assert(sizeof(WXRRA_spe_t) == pair_size);

constinit const WXRRA_spe_t no_string = {"Unable to create WXRRA_spe_t", 28};

// The shorter text is smaller; texts of equal length compare as bytes.
int32_t StringCompare(const void *a, const void *b) {
    const auto *x = static_cast<const WXRRA_spe_t *>(a);
    const auto *y = static_cast<const WXRRA_spe_t *>(b);
    if (x->length != y->length) return x->length < y->length ? -1 : 1;
    return x->length == 0 ? 0 : std::memcmp(x->text, y->text, x->length);
}

const void *StringKey(const void *item) {
    return item;
}

} // namespace

const WXRRA_spe_t *WXRRA_NewString(WXRRA_cvt_t *cvt, const char *text, uint64_t length) {
    WXRSS_LockGuard guard(cvt->string_lock);
    // The tree is made with the first string, and again after a shortage.
    if (cvt->strings.pointer == nullptr &&
        THB1_Create(&cvt->strings, StringCompare, StringKey, nullptr) != STC1_Success)
        return &no_string;

    const WXRRA_spe_t key = {text, length};
    THB1_handle_t cursor;
    void *found = nullptr;
    if (THB1_Find(&cvt->strings, &cursor, &key, &found) == STC1_Success)
        return static_cast<const WXRRA_spe_t *>(found);

    const uint64_t need = length + pair_size;
    if (cvt->pool_remaining < need) {
        const uint64_t size = (need + WXRRA_BLOCK_SIZE - 1) / WXRRA_BLOCK_SIZE * WXRRA_BLOCK_SIZE;
        auto *chunk = static_cast<char *>(BSS1_ProcessStg(size, 0));
        if (chunk == nullptr) return &no_string;
        cvt->pool_free = chunk;
        cvt->pool_remaining = size;
    }
    auto *pair = reinterpret_cast<WXRRA_spe_t *>(cvt->pool_free);
    char *copy = cvt->pool_free + cvt->pool_remaining - length;
    std::memcpy(copy, text, length);
    pair->text = copy;
    pair->length = length;
    cvt->pool_free += pair_size;
    cvt->pool_remaining -= need;
    // Without room in the tree the string is still good, only not shared.
    THB1_Insert(&cvt->strings, &cursor, pair, 0);
    return pair;
}
