// SPDX-License-Identifier: Apache-2.0
// THB1 trees: creation, insertion, search, rebalancing, cursors, emptying
// and destruction. Deletion lives in wxrthbd.
#include "thb/internal.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char unit[] = "wxrthbt";

// Frees every node, releasing its item, and leaves the head empty. Each
// successor is taken before its predecessor is freed.
void free_nodes(THB1P_tree_t *t) {
    THB1P_node_t *p = THB1P_Next(t->head);
    while (p != nullptr) {
        THB1P_node_t *next = THB1P_Next(p);
        if (t->release != nullptr) t->release(p->item);
        std::free(p);
        p = next;
    }
    t->head->Lflag = 0;
    t->head->Lptr = t->head;
}

} // namespace

void THB1P_Violation(const char *condition, const char *in_unit, int line) {
    std::printf("%s(%d): assertion failed: %s\n", in_unit, line, condition);
    std::fflush(stdout);
    std::abort();
}

// Left heavy (+2): b is a's left child. A double rotation lifts b's right
// child c above both; a single one lifts b. Threads stand in for the subtrees
// that are empty, so each move of a subtree either relinks a child or turns
// the link into a thread to the node that becomes the neighbour. The right
// heavy case (-2) mirrors it.
THB1P_node_t *THB1P_Balance(THB1P_node_t *a, bool *height_changed) {
    *height_changed = false;
    if (a->Rptr == a || (a->bf >= -1 && a->bf <= 1)) return a;
    if (a->bf == 2) {
        THB1P_node_t *b = a->Lptr;
        if (b->bf == -1) {
            THB1P_node_t *c = b->Rptr;
            if (THB1P_LTHREAD(c)) {
                THB1P_CHECK(c->Lptr == b, unit);
                b->Rflag = 0;
                c->Lflag = 1;
            } else {
                b->Rptr = c->Lptr;
                c->Lptr = b;
            }
            if (THB1P_RTHREAD(c)) {
                THB1P_CHECK(c->Rptr == a, unit);
                a->Lptr = c;
                a->Lflag = 0;
                c->Rflag = 1;
            } else {
                a->Lptr = c->Rptr;
                c->Rptr = a;
            }
            b->bf = c->bf == -1 ? 1 : 0;
            a->bf = c->bf == 1 ? -1 : 0;
            c->bf = 0;
            *height_changed = true;
            return c;
        }
        if (THB1P_RTHREAD(b)) {
            THB1P_CHECK(b->Rptr == a, unit);
            a->Lflag = 0;
            b->Rflag = 1;
        } else {
            a->Lptr = b->Rptr;
            b->Rptr = a;
        }
        *height_changed = b->bf != 0;
        b->bf = static_cast<int8_t>(b->bf - 1);
        a->bf = static_cast<int8_t>(-b->bf);
        return b;
    }
    THB1P_node_t *b = a->Rptr;
    if (b->bf == 1) {
        THB1P_node_t *c = b->Lptr;
        if (THB1P_RTHREAD(c)) {
            THB1P_CHECK(c->Rptr == b, unit);
            b->Lflag = 0;
            c->Rflag = 1;
        } else {
            b->Lptr = c->Rptr;
            c->Rptr = b;
        }
        if (THB1P_LTHREAD(c)) {
            THB1P_CHECK(c->Lptr == a, unit);
            a->Rptr = c;
            a->Rflag = 0;
            c->Lflag = 1;
        } else {
            a->Rptr = c->Lptr;
            c->Lptr = a;
        }
        b->bf = c->bf == 1 ? -1 : 0;
        a->bf = c->bf == -1 ? 1 : 0;
        c->bf = 0;
        *height_changed = true;
        return c;
    }
    if (THB1P_LTHREAD(b)) {
        THB1P_CHECK(b->Lptr == a, unit);
        a->Rflag = 0;
        b->Lflag = 1;
    } else {
        a->Rptr = b->Lptr;
        b->Lptr = a;
    }
    *height_changed = b->bf != 0;
    b->bf = static_cast<int8_t>(b->bf + 1);
    a->bf = static_cast<int8_t>(-b->bf);
    return b;
}

uint32_t THB1_Create(THB1_handle_t *tree, THB1_compare_t compare, THB1_key_t key,
                     THB1_release_t release) {
    std::memset(static_cast<void *>(tree), 0, sizeof *tree);
    auto *t = static_cast<THB1P_tree_t *>(std::calloc(1, sizeof(THB1P_tree_t)));
    if (t == nullptr) return STC1_Shortage;
    const uint64_t handle = WXRSS_HandleOpen(t, WXRSS_handle_kind::tree);
    if (handle == 0) {
        std::free(t);
        return STC1_Shortage;
    }
    t->head = &t->head_node;
    t->compare = compare;
    t->key = key;
    t->release = release;
    t->head->Rflag = 1;
    t->head->Rptr = t->head;
    t->head->Lptr = t->head;
    tree->pointer = reinterpret_cast<void *>(static_cast<uintptr_t>(handle));
    std::memcpy(tree->id, THB1P_ID_TREE, 4);
    return STC1_Success;
}

// Insertion rebalances at most once: at s, the last node on the path whose
// balance factor was not 0, below which every node on the path was balanced
// and now leans towards the new node. The descent records the way it went at
// each level, and everything after it follows that record: the comparison is
// called once per level and never again, so that even a comparison that
// contradicts itself leads to a tree that is sound in shape (and an insertion
// that ends).
uint32_t THB1_Insert(THB1_handle_t *tree, THB1_handle_t *cursor, void *item, int32_t replace) {
    THB1P_tree_t *t = THB1P_Tree(tree);
    if (t == nullptr) return STC1_BadObject;
    THB1P_node_t *const h = t->head;
    const THB1_compare_t compare = t->compare;
    const void *const k = t->key(item);

    // went_left[d]: the new key went left of the node at depth d (the root
    // is at depth 0). s_depth is s's depth, -1 while s is the head.
    bool went_left[THB1P_PATH_LIMIT];
    int depth = 0, s_depth = -1;
    THB1P_node_t *s = h, *f = nullptr, *q = h;
    if (h->Lflag) {
        THB1P_node_t *parent = h, *p = h->Lptr;
        for (;;) {
            if (p->bf != 0) {
                s = p;
                f = parent;
                s_depth = depth;
            }
            const int32_t c = compare(k, p->key);
            if (c == 0) {
                if (replace == THB1_KEEP) return STC1_Duplicate;
                // The very item already stored stays: releasing it would leave
                // the tree holding a freed item.
                if (p->item != item) {
                    if (t->release != nullptr) t->release(p->item);
                    p->item = item;
                    p->key = k;
                }
                if (cursor != nullptr) THB1P_SetCursor(cursor, p);
                return STC1_Success;
            }
            THB1P_CHECK(depth < THB1P_PATH_LIMIT, unit);
            went_left[depth++] = c < 0;
            parent = p;
            if (c < 0) {
                if (!p->Lflag) break;
                p = p->Lptr;
            } else {
                if (!p->Rflag) break;
                p = p->Rptr;
            }
        }
        q = parent;
    }

    auto *n = static_cast<THB1P_node_t *>(std::malloc(sizeof(THB1P_node_t)));
    if (n == nullptr) return STC1_Shortage;
    n->item = item;
    n->key = k;
    n->bf = 0;
    n->Lflag = 0;
    n->Rflag = 0;
    // Into an empty tree the node goes left of the head.
    if (q == h || went_left[depth - 1]) {
        n->Lptr = q->Lptr;
        n->Rptr = q;
        q->Lflag = 1;
        q->Lptr = n;
    } else {
        n->Rptr = q->Rptr;
        n->Lptr = q;
        q->Rflag = 1;
        q->Rptr = n;
    }

    // Below s every node on the path was balanced; each now leans towards n.
    // The head as s takes no factor: the tree merely grew by a level.
    const bool left_of_s = s == h || went_left[s_depth];
    // The path from s's child down to q, the last node above n.
    THB1P_node_t *p = left_of_s ? s->Lptr : s->Rptr;
    for (int d = s_depth + 1; d < depth; ++d) {
        if (went_left[d]) {
            p->bf = 1;
            p = p->Lptr;
        } else {
            p->bf = -1;
            p = p->Rptr;
        }
    }
    if (s != h) {
        s->bf = static_cast<int8_t>(s->bf + (left_of_s ? 1 : -1));
        if (s->bf == 2 || s->bf == -2) {
            THB1P_CHECK(f != NULL, unit);
            bool height_changed;
            THB1P_node_t *r = THB1P_Balance(s, &height_changed);
            THB1P_CHECK(height_changed, unit);
            if (f->Lflag && f->Lptr == s)
                f->Lptr = r;
            else
                f->Rptr = r;
        }
    }
    if (cursor != nullptr) THB1P_SetCursor(cursor, n);
    return STC1_Success;
}

uint32_t THB1_Find(THB1_handle_t *tree, THB1_handle_t *cursor, const void *key, void **item) {
    THB1P_tree_t *t = THB1P_Tree(tree);
    if (t == nullptr) return STC1_BadObject;
    const THB1_compare_t compare = t->compare;
    THB1P_node_t *h = t->head;
    if (h->Lflag) {
        THB1P_node_t *p = h->Lptr;
        for (;;) {
            // Both children are fetched while the comparison decides between
            // them: the descent waits for memory, not for the comparison.
            __builtin_prefetch(p->Lptr);
            __builtin_prefetch(p->Rptr);
            const int32_t c = compare(key, p->key);
            if (c == 0) {
                if (cursor != nullptr) THB1P_SetCursor(cursor, p);
                *item = p->item;
                return STC1_Success;
            }
            if (c < 0) {
                if (!p->Lflag) break;
                p = p->Lptr;
            } else {
                if (!p->Rflag) break;
                p = p->Rptr;
            }
        }
    }
    if (cursor != nullptr) std::memset(static_cast<void *>(cursor), 0, sizeof *cursor);
    *item = nullptr;
    return STC1_NotThere;
}

uint32_t THB1_Reset(THB1_handle_t *tree, THB1_handle_t *cursor) {
    THB1P_tree_t *t = THB1P_Tree(tree);
    if (t == nullptr) return STC1_BadObject;
    if (cursor == nullptr) return STC1_BadArgument;
    THB1P_SetCursor(cursor, t->head);
    return STC1_Success;
}

uint32_t THB1_Next(THB1_handle_t *cursor, void **item) {
    if (!THB1P_Valid(cursor, THB1P_ID_NODE)) return STC1_BadObject;
    *item = nullptr;
    THB1P_node_t *q = THB1P_Next(static_cast<THB1P_node_t *>(cursor->pointer));
    if (q == nullptr) return STC1_NotThere;
    cursor->pointer = q;
    *item = q->item;
    return STC1_Success;
}

uint32_t THB1_Prior(THB1_handle_t *cursor, void **item) {
    if (!THB1P_Valid(cursor, THB1P_ID_NODE)) return STC1_BadObject;
    *item = nullptr;
    THB1P_node_t *q = THB1P_Prior(static_cast<THB1P_node_t *>(cursor->pointer));
    if (q == nullptr) return STC1_NotThere;
    cursor->pointer = q;
    *item = q->item;
    return STC1_Success;
}

uint32_t THB1_Empty(THB1_handle_t *tree) {
    THB1P_tree_t *t = THB1P_Tree(tree);
    if (t == nullptr) return STC1_BadObject;
    free_nodes(t);
    return STC1_Success;
}

uint32_t THB1_Destroy(THB1_handle_t *tree) {
    if (tree == nullptr) return STC1_BadObject;
    // Closing the handle moves its slot on, so every copy of it is refused
    // from now on; only a live handle closes, and only once.
    auto *t = THB1P_Valid(tree, THB1P_ID_TREE)
                  ? static_cast<THB1P_tree_t *>(
                        WXRSS_HandleClose(THB1P_HandleWord(tree), WXRSS_handle_kind::tree))
                  : nullptr;
    std::memset(static_cast<void *>(tree), 0, sizeof *tree);
    if (t == nullptr) return STC1_BadObject;
    free_nodes(t);
    std::free(t);
    return STC1_Success;
}
