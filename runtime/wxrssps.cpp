// SPDX-License-Identifier: Apache-2.0
// Process storage: zero-filled blocks that are never freed.
//
// Small blocks are carved from 16 KiB chunks without per-block headers:
// aligned requests from the bottom of a chunk's gap, unaligned ones from its
// top. The chunk is chosen by best fit: the smallest `available` that holds
// the request, and among equals the one nearer the end of the chunk list (the
// oldest). So that the choice costs the same however many chunks exist, the
// chunks are also filed by their exact `available` (never above 16,352): a
// two-level bitmap finds the smallest filled bin that fits, and each bin is a
// leftist heap ordered by age, whose top is the oldest. A chunk leaves its
// bin only when it is chosen, so a bin needs no removal but of its top. The
// heap node sits just past the chunk's own bytes, in the same allocation.
//
// Blocks above 8192 bytes come from the heap, each behind a 16-byte link that
// keeps it on a list: nothing walks the list, but it keeps every block
// reachable, so that a leak checker run on a long-lived process does not take
// storage superseded (and deliberately kept) by its owner for a leak.
#include "runtime/internal.h"

#include <cstdlib>
#include <utility>

namespace {

constexpr uint64_t small_limit = 8192;
constexpr uint64_t chunk_unit = 16384;
constexpr uint64_t chunk_slack = 4127;

struct chunk_node {
    chunk_node *left;
    chunk_node *right;
    WXRSS_chunk_t *chunk;
    uint64_t age;  // creation order: smaller is older, nearer the end of the list
    uint32_t rank; // length of the rightmost path, for the leftist heap
};

constexpr uint32_t bins = 16384; // above every possible `available`
constexpr uint32_t bin_words = bins / 64;
static_assert(chunk_unit - WXRSS_CHUNK_HEADER < bins);

// All under the USD's storage lock.
constinit chunk_node *bin_top[bins] = {};
constinit uint64_t bin_filled[bin_words] = {};
constinit uint64_t word_filled[bin_words / 64] = {};
constinit uint64_t chunks_made = 0;

struct large_block {
    large_block *next;
    uint64_t size;
};
static_assert(sizeof(large_block) == 16, "keeps large blocks 16-byte aligned");
constinit large_block *large_list = nullptr;

void *large_storage(uint64_t size) {
    if (size > SIZE_MAX - sizeof(large_block)) return nullptr;
    auto *block = static_cast<large_block *>(std::calloc(1, sizeof(large_block) + size));
    if (block == nullptr) return nullptr;
    *block = {large_list, size};
    large_list = block;
    return block + 1;
}

uint32_t rank_of(const chunk_node *n) {
    return n != nullptr ? n->rank : 0;
}

// Leftist heaps: the rightmost path is O(log n) long, so the recursion is too.
chunk_node *meld(chunk_node *a, chunk_node *b) {
    if (a == nullptr) return b;
    if (b == nullptr) return a;
    if (b->age < a->age) std::swap(a, b);
    a->right = meld(a->right, b);
    if (rank_of(a->left) < rank_of(a->right)) std::swap(a->left, a->right);
    a->rank = rank_of(a->right) + 1;
    return a;
}

void file_chunk(chunk_node *node) {
    const uint32_t bin = node->chunk->available;
    node->left = node->right = nullptr;
    node->rank = 1;
    bin_top[bin] = meld(bin_top[bin], node);
    bin_filled[bin / 64] |= uint64_t{1} << (bin % 64);
    word_filled[bin / 4096] |= uint64_t{1} << (bin / 64 % 64);
}

chunk_node *take_top(uint32_t bin) {
    chunk_node *node = bin_top[bin];
    bin_top[bin] = meld(node->left, node->right);
    if (bin_top[bin] == nullptr) {
        bin_filled[bin / 64] &= ~(uint64_t{1} << (bin % 64));
        if (bin_filled[bin / 64] == 0) word_filled[bin / 4096] &= ~(uint64_t{1} << (bin / 64 % 64));
    }
    return node;
}

// The smallest filled bin at or above `size`, or `bins` when there is none.
uint32_t first_bin_from(uint32_t size) {
    uint32_t word = size / 64;
    uint64_t bits = bin_filled[word] & (~uint64_t{0} << (size % 64));
    if (bits != 0) return word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
    for (uint32_t next = word + 1; next < bin_words;) {
        uint64_t words = word_filled[next / 64] & (~uint64_t{0} << (next % 64));
        if (words != 0) {
            const uint32_t w = next / 64 * 64 + static_cast<uint32_t>(__builtin_ctzll(words));
            return w * 64 + static_cast<uint32_t>(__builtin_ctzll(bin_filled[w]));
        }
        next = (next / 64 + 1) * 64;
    }
    return bins;
}

chunk_node *new_chunk(WXRSS_usd_t *usd, uint64_t size) {
    const uint64_t bytes = (size + chunk_slack + chunk_unit - 1) / chunk_unit * chunk_unit;
    auto *chunk = static_cast<WXRSS_chunk_t *>(std::calloc(1, bytes + sizeof(chunk_node)));
    if (chunk == nullptr) return nullptr;
    chunk->size = static_cast<uint32_t>(bytes);
    chunk->low = reinterpret_cast<char *>(chunk) + WXRSS_CHUNK_HEADER;
    chunk->available = static_cast<uint32_t>(bytes - WXRSS_CHUNK_HEADER);
    chunk->next = usd->chunk_list;
    usd->chunk_list = chunk;
    auto *node = reinterpret_cast<chunk_node *>(reinterpret_cast<char *>(chunk) + bytes);
    node->chunk = chunk;
    node->age = chunks_made++;
    return node;
}

} // namespace

void *BSS1_ProcessStg(uint64_t size, uint64_t flags) {
    WXRSS_usd_t *usd = wxrss_usd();
    WXRSS_LockGuard guard(usd->storage_lock);

    if (size > small_limit) return large_storage(size);
    const bool unaligned = (flags & BSS1_STG_UNALIGNED) != 0;
    if (!unaligned) size = (size + 15) & ~uint64_t{15};
    if (size == 0) return nullptr;

    const uint32_t bin = first_bin_from(static_cast<uint32_t>(size));
    chunk_node *node = bin < bins ? take_top(bin) : new_chunk(usd, size);
    if (node == nullptr) return nullptr;
    WXRSS_chunk_t *chunk = node->chunk;
    chunk->available -= static_cast<uint32_t>(size);
    file_chunk(node);

    if (unaligned) return chunk->low + chunk->available;
    char *block = chunk->low;
    chunk->low += size;
    return block;
}
