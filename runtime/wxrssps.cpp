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
// bin only when it is chosen, so a bin needs no removal but of its top, and
// a chunk with nothing left is not filed at all: no request can use it.
//
// The heap nodes live apart from the chunks, in one array indexed by age, so
// that choosing and refiling touch a few hot lines instead of the far ends
// of cold chunks; each node keeps a copy of its chunk's gap, and the chunk's
// header is only written.
//
// Blocks above 8192 bytes come from the heap, each behind a 16-byte link that
// keeps it on a list: nothing walks the list, but it keeps every block
// reachable, so that a leak checker run on a long-lived process does not take
// storage superseded (and deliberately kept) by its owner for a leak.
#include "runtime/internal.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr uint64_t small_limit = 8192;
constexpr uint64_t chunk_unit = 16384;
constexpr uint64_t chunk_slack = 4127;

// A chunk's place in its bin. Links are node numbers (ages) plus one, 0 for
// none; a smaller age is an older chunk, nearer the end of the list.
struct chunk_node {
    uint32_t left;
    uint32_t right;
    uint32_t rank; // length of the rightmost path, for the leftist heap
    uint32_t available;
    char *low;
    WXRSS_chunk_t *chunk;
};
static_assert(sizeof(chunk_node) == 32);

constexpr uint32_t bins = 16384; // above every possible `available`
constexpr uint32_t bin_words = bins / 64;
static_assert(chunk_unit - WXRSS_CHUNK_HEADER < bins);
constexpr uint32_t first_nodes = 64;

// All under the USD's storage lock.
constinit uint32_t bin_top[bins] = {};
constinit uint64_t bin_filled[bin_words] = {};
constinit uint64_t word_filled[bin_words / 64] = {};
constinit chunk_node *nodes = nullptr;
constinit uint32_t node_capacity = 0;
constinit uint32_t chunks_made = 0;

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

chunk_node &node(uint32_t link) {
    return nodes[link - 1];
}

uint32_t rank_of(uint32_t link) {
    return link != 0 ? node(link).rank : 0;
}

// Leftist heaps: the rightmost path is O(log n) long, so the recursion is too.
// Links are ages plus one, so the older of two is the smaller link.
uint32_t meld(uint32_t a, uint32_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    if (b < a) std::swap(a, b);
    chunk_node &top = node(a);
    top.right = meld(top.right, b);
    if (rank_of(top.left) < rank_of(top.right)) std::swap(top.left, top.right);
    top.rank = rank_of(top.right) + 1;
    return a;
}

void file_chunk(uint32_t link) {
    chunk_node &n = node(link);
    const uint32_t bin = n.available;
    if (bin == 0) return; // full: no request can use it
    n.left = n.right = 0;
    n.rank = 1;
    bin_top[bin] = meld(bin_top[bin], link);
    bin_filled[bin / 64] |= uint64_t{1} << (bin % 64);
    word_filled[bin / 4096] |= uint64_t{1} << (bin / 64 % 64);
}

uint32_t take_top(uint32_t bin) {
    const uint32_t link = bin_top[bin];
    bin_top[bin] = meld(node(link).left, node(link).right);
    if (bin_top[bin] == 0) {
        bin_filled[bin / 64] &= ~(uint64_t{1} << (bin % 64));
        if (bin_filled[bin / 64] == 0) word_filled[bin / 4096] &= ~(uint64_t{1} << (bin / 64 % 64));
    }
    return link;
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

// A new chunk at the head of the list; its node's link, or 0 when no memory.
uint32_t new_chunk(WXRSS_usd_t *usd, uint64_t size) {
    if (chunks_made == node_capacity) {
        if (node_capacity > UINT32_MAX / 2) return 0;
        const uint32_t capacity = node_capacity == 0 ? first_nodes : node_capacity * 2;
        auto *grown = static_cast<chunk_node *>(std::malloc(capacity * sizeof(chunk_node)));
        if (grown == nullptr) return 0;
        if (nodes != nullptr) std::memcpy(grown, nodes, chunks_made * sizeof(chunk_node));
        std::free(nodes);
        nodes = grown;
        node_capacity = capacity;
    }
    const uint64_t bytes = (size + chunk_slack + chunk_unit - 1) / chunk_unit * chunk_unit;
    auto *chunk = static_cast<WXRSS_chunk_t *>(std::calloc(1, bytes));
    if (chunk == nullptr) return 0;
    chunk->size = static_cast<uint32_t>(bytes);
    chunk->low = reinterpret_cast<char *>(chunk) + WXRSS_CHUNK_HEADER;
    chunk->available = static_cast<uint32_t>(bytes - WXRSS_CHUNK_HEADER);
    chunk->next = usd->chunk_list;
    usd->chunk_list = chunk;
    const uint32_t link = ++chunks_made;
    node(link) = {0, 0, 0, chunk->available, chunk->low, chunk};
    return link;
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
    const uint32_t link = bin < bins ? take_top(bin) : new_chunk(usd, size);
    if (link == 0) return nullptr;
    chunk_node &n = node(link);
    n.available -= static_cast<uint32_t>(size);
    char *block;
    if (unaligned) {
        block = n.low + n.available;
    } else {
        block = n.low;
        n.low += size;
    }
    n.chunk->available = n.available;
    n.chunk->low = n.low;
    file_chunk(link);
    return block;
}
