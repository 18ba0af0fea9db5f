// Process storage: zero-filled blocks that are never freed.
//
// Small blocks are carved from 16 KiB chunks without per-block headers:
// aligned requests from the bottom of a chunk's gap, unaligned ones from its
// top. The chunk is chosen by best fit: the smallest `available` that holds
// the request, and among equals the one nearer the end of the chunk list (the
// oldest). To keep that choice independent of how many chunks exist, the
// chunks are also kept in a treap ordered by (available, age); its node sits
// just past the chunk's own bytes, in the same allocation.
#include "runtime/internal.h"

#include <cstdlib>

namespace {

constexpr uint64_t small_limit = 8192;
constexpr uint64_t chunk_unit = 16384;
constexpr uint64_t chunk_slack = 4127;

struct chunk_node {
    chunk_node *left;
    chunk_node *right;
    WXRSS_chunk_t *chunk;
    uint64_t age; // creation order: smaller is older, nearer the end of the list
    uint64_t priority;
};

// All under the USD's storage lock.
constinit chunk_node *index_root = nullptr;
constinit uint64_t chunks_made = 0;

uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

bool before(const chunk_node *a, const chunk_node *b) {
    if (a->chunk->available != b->chunk->available)
        return a->chunk->available < b->chunk->available;
    return a->age < b->age;
}

void split(chunk_node *t, const chunk_node *key, chunk_node *&l, chunk_node *&r) {
    if (t == nullptr) {
        l = r = nullptr;
    } else if (before(t, key)) {
        split(t->right, key, t->right, r);
        l = t;
    } else {
        split(t->left, key, l, t->left);
        r = t;
    }
}

chunk_node *merge(chunk_node *l, chunk_node *r) {
    if (l == nullptr) return r;
    if (r == nullptr) return l;
    if (l->priority > r->priority) {
        l->right = merge(l->right, r);
        return l;
    }
    r->left = merge(l, r->left);
    return r;
}

chunk_node *insert(chunk_node *t, chunk_node *n) {
    if (t == nullptr) return n;
    if (n->priority > t->priority) {
        split(t, n, n->left, n->right);
        return n;
    }
    if (before(n, t))
        t->left = insert(t->left, n);
    else
        t->right = insert(t->right, n);
    return t;
}

// The node's key must still be the one it was inserted with.
chunk_node *erase(chunk_node *t, const chunk_node *n) {
    if (t == n) return merge(t->left, t->right);
    if (before(n, t))
        t->left = erase(t->left, n);
    else
        t->right = erase(t->right, n);
    return t;
}

chunk_node *best_fit(chunk_node *t, uint64_t size) {
    chunk_node *found = nullptr;
    while (t != nullptr) {
        if (t->chunk->available >= size) {
            found = t;
            t = t->left;
        } else {
            t = t->right;
        }
    }
    return found;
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
    node->priority = mix(node->age);
    return node;
}

} // namespace

void *BSS1_ProcessStg(uint64_t size, uint64_t flags) {
    WXRSS_usd_t *usd = wxrss_usd();
    WXRSS_LockGuard guard(usd->storage_lock);

    if (size > small_limit) return size > SIZE_MAX ? nullptr : std::calloc(1, size);
    const bool unaligned = (flags & BSS1_STG_UNALIGNED) != 0;
    if (!unaligned) size = (size + 15) & ~uint64_t{15};
    if (size == 0) return nullptr;

    chunk_node *node = best_fit(index_root, size);
    if (node != nullptr) {
        index_root = erase(index_root, node);
        node->left = node->right = nullptr;
    } else {
        node = new_chunk(usd, size);
        if (node == nullptr) return nullptr;
    }
    WXRSS_chunk_t *chunk = node->chunk;
    chunk->available -= static_cast<uint32_t>(size);
    index_root = insert(index_root, node);

    if (unaligned) return chunk->low + chunk->available;
    char *block = chunk->low;
    chunk->low += size;
    return block;
}
