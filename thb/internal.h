// SPDX-License-Identifier: Apache-2.0
// What the THB1 units share: the tree and node records, the structural
// checks and the rebalancing step used by insertion and deletion.
#pragma once

#include "runtime/handles.h"
#include "thb1.h"

#include <cstdint>
#include <cstring>

// One heap block per item. A child link whose flag is 0 is a thread: Lptr to
// the in-order predecessor, Rptr to the successor (the head at either end).
// `key` caches the item's key, taken once when the item is stored.
struct THB1P_node_t {
    void *item;
    THB1P_node_t *Lptr;
    THB1P_node_t *Rptr;
    int8_t bf; // height of the left subtree minus that of the right
    uint8_t Lflag;
    uint8_t Rflag;
    const void *key;
};

// One heap block per tree; `head` points at the embedded head node, whose
// Rptr is itself (how every walk recognises it) and whose left link is the
// root, or a thread to itself when the tree is empty.
struct THB1P_tree_t {
    THB1P_node_t *head;
    THB1_compare_t compare;
    THB1_key_t key;
    THB1_release_t release;
    THB1P_node_t head_node;
};

#define THB1P_LTHREAD(p) ((p)->Lflag == 0)
#define THB1P_RTHREAD(p) ((p)->Rflag == 0)

// A violated structural invariant means a corrupted tree: one line on
// standard output naming the condition and the unit, then abort.
[[noreturn]] void THB1P_Violation(const char *condition, const char *unit, int line);
#define THB1P_CHECK(cond, unit)                                                                    \
    do {                                                                                           \
        if (!(cond)) [[unlikely]]                                                                  \
            THB1P_Violation(#cond, unit, __LINE__);                                                \
    } while (0)

// A tree handle's `pointer` holds no address: it holds the tree's handle
// word (runtime/handles.h), checked against a slot that outlives the tree, so
// that every copy of a destroyed tree's handle is refused. A cursor's
// `pointer` is its node.
inline bool THB1P_Valid(const THB1_handle_t *h, const char id[4]) {
    return h != nullptr && h->pointer != nullptr && std::memcmp(h->id, id, 4) == 0;
}

static_assert(sizeof(void *) == sizeof(uint64_t), "a handle word fits a tree handle's pointer");

inline uint64_t THB1P_HandleWord(const THB1_handle_t *h) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h->pointer));
}

// The tree a handle refers to, or null for anything but a live tree handle.
inline THB1P_tree_t *THB1P_Tree(const THB1_handle_t *h) {
    if (!THB1P_Valid(h, THB1P_ID_TREE)) return nullptr;
    return static_cast<THB1P_tree_t *>(
        WXRSS_HandleFind(THB1P_HandleWord(h), WXRSS_handle_kind::tree));
}

// The longest path from the head that any tree can have. An AVL tree of
// height h holds at least N(h) = N(h-1) + N(h-2) + 1 nodes, and no more than
// SIZE_MAX / sizeof(THB1P_node_t) distinct nodes fit in the address space, so
// this bounds the height of every possible tree (85 levels on a 64-bit
// machine); a longer path can only come from a corrupted tree.
constexpr int THB1P_HeightBound() {
    const uint64_t max_nodes = SIZE_MAX / sizeof(THB1P_node_t);
    uint64_t below = 0, at = 1; // N(h-1), N(h)
    int h = 1;
    while (at <= max_nodes) {
        const uint64_t next = at + below + 1;
        below = at;
        at = next;
        ++h;
    }
    return h; // the smallest height no tree can reach
}
inline constexpr int THB1P_PATH_LIMIT = THB1P_HeightBound();
static_assert(THB1P_PATH_LIMIT > 40 && THB1P_PATH_LIMIT < 128);

inline void THB1P_SetCursor(THB1_handle_t *cursor, THB1P_node_t *node) {
    std::memset(static_cast<void *>(cursor), 0, sizeof *cursor);
    cursor->pointer = node;
    std::memcpy(cursor->id, THB1P_ID_NODE, 4);
}

// Restores the balance of `a` when |bf| is 2 by a single or double rotation
// and returns the subtree's new root; *height_changed tells whether the
// subtree got shorter by it. The head and balanced nodes are returned as is.
THB1P_node_t *THB1P_Balance(THB1P_node_t *a, bool *height_changed);

// In-order stepping by threads; nullptr when the neighbour is the head.
inline THB1P_node_t *THB1P_Next(THB1P_node_t *p) {
    THB1P_node_t *q = p->Rptr;
    if (p->Rflag)
        while (q->Lflag)
            q = q->Lptr;
    return q->Rptr == q ? nullptr : q;
}

inline THB1P_node_t *THB1P_Prior(THB1P_node_t *p) {
    THB1P_node_t *q = p->Lptr;
    if (p->Lflag)
        while (q->Rflag)
            q = q->Rptr;
    return q->Rptr == q ? nullptr : q;
}
