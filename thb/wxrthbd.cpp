// SPDX-License-Identifier: Apache-2.0
// THB1 deletion.
//
// The descent records its path (direction and node, from the head down) on
// a stack in the caller's frame, then the levels are repaired bottom-up. The
// stack has room for the tallest tree that can exist (THB1P_PATH_LIMIT), so
// no allocation, hence no failure, is needed to delete from a tree of any
// size.
#include "thb/internal.h"

#include <cstdlib>

namespace {

constexpr const char unit[] = "wxrthbd";

// Entries: the head and one per level above the node found.
constexpr int path_limit = THB1P_PATH_LIMIT;

enum : uint8_t { left = 0, right = 1 };

// What a removal hands back: the link that takes the removed node's place in
// its parent and whether that subtree got shorter.
struct removal {
    THB1P_node_t *link;
    bool shorter;
};

// Unlinks a leaf p from its parent, which is its successor when p is a left
// child and its predecessor otherwise; the link left behind is the thread
// that p carried on that side.
removal unlink_leaf(THB1P_node_t *p) {
    if (p->Rptr->Lptr == p && p->Rptr->Lflag) {
        p->Rptr->Lflag = 0;
        return {p->Lptr, true};
    }
    THB1P_CHECK(p->Lptr->Rptr == p, unit);
    p->Lptr->Rflag = 0;
    return {p->Rptr, true};
}

// Detaches the smallest node of the subtree at p into *m.
removal remove_min(THB1P_node_t *p, THB1P_node_t **m) {
    if (p->Lflag) {
        removal r = remove_min(p->Lptr, m);
        p->Lptr = r.link;
        if (!r.shorter) return {p, false};
        p->bf = static_cast<int8_t>(p->bf - 1);
        if (p->bf == -2) {
            bool changed;
            THB1P_node_t *top = THB1P_Balance(p, &changed);
            return {top, changed};
        }
        return {p, p->bf == 0};
    }
    *m = p;
    if (THB1P_RTHREAD(p)) return unlink_leaf(p);
    THB1P_node_t *r = p->Rptr;
    THB1P_CHECK(THB1P_LTHREAD(p->Rptr) && THB1P_RTHREAD(p->Rptr), unit);
    THB1P_CHECK(p->Rptr->Lptr == p, unit);
    r->Lptr = p->Lptr;
    return {r, true};
}

// Detaches the largest node of the subtree at p into *m.
removal remove_max(THB1P_node_t *p, THB1P_node_t **m) {
    if (p->Rflag) {
        removal r = remove_max(p->Rptr, m);
        p->Rptr = r.link;
        if (!r.shorter) return {p, false};
        p->bf = static_cast<int8_t>(p->bf + 1);
        if (p->bf == 2) {
            bool changed;
            THB1P_node_t *top = THB1P_Balance(p, &changed);
            return {top, changed};
        }
        return {p, p->bf == 0};
    }
    *m = p;
    if (THB1P_LTHREAD(p)) return unlink_leaf(p);
    THB1P_node_t *l = p->Lptr;
    THB1P_CHECK(THB1P_LTHREAD(p->Lptr) && THB1P_RTHREAD(p->Lptr), unit);
    THB1P_CHECK(p->Lptr->Rptr == p, unit);
    l->Rptr = p->Rptr;
    return {l, true};
}

// Removes p's item from the tree. A node with children keeps its place and
// takes the item of its in-order neighbour on its taller side (the
// predecessor when it leans left), whose node is freed instead. The item that
// leaves is stored in *released for the caller to release.
removal remove_node(THB1P_node_t *p, void **released) {
    *released = p->item;
    THB1P_node_t *m = nullptr;
    removal r;
    if (p->bf == 1) {
        r = remove_max(p->Lptr, &m);
        p->Lptr = r.link;
        if (r.shorter) p->bf = static_cast<int8_t>(p->bf - 1);
    } else if (p->Rflag) {
        r = remove_min(p->Rptr, &m);
        p->Rptr = r.link;
        if (r.shorter) p->bf = static_cast<int8_t>(p->bf + 1);
    } else {
        THB1P_CHECK(p->bf == 0, unit);
        THB1P_CHECK(THB1P_LTHREAD(p), unit);
        r = unlink_leaf(p);
        std::free(p);
        return r;
    }
    p->item = m->item;
    p->key = m->key;
    std::free(m);
    return {p, r.shorter && p->bf == 0};
}

} // namespace

uint32_t THB1_Delete(THB1_handle_t *tree, const void *key) {
    THB1P_tree_t *t = THB1P_Tree(tree);
    if (t == nullptr) return STC1_BadObject;
    THB1P_node_t *const h = t->head;
    const THB1_compare_t compare = t->compare;

    THB1P_node_t *nodes[path_limit];
    uint8_t dirs[path_limit];
    int depth = 0;
    h->bf = 0;
    nodes[depth] = h;
    dirs[depth++] = left;
    if (!h->Lflag) return STC1_NotThere;
    THB1P_node_t *p = h->Lptr;
    for (;;) {
        const int32_t c = compare(key, p->key);
        if (c == 0) break;
        THB1P_CHECK(depth < path_limit, unit);
        nodes[depth] = p;
        if (c < 0) {
            dirs[depth++] = left;
            if (!p->Lflag) return STC1_NotThere;
            p = p->Lptr;
        } else {
            dirs[depth++] = right;
            if (!p->Rflag) return STC1_NotThere;
            p = p->Rptr;
        }
    }

    void *released;
    removal r = remove_node(p, &released);
    THB1P_node_t *link = r.link;
    bool shorter = r.shorter;
    for (;;) {
        --depth;
        THB1P_node_t *node = nodes[depth];
        const uint8_t dir = dirs[depth];
        if (dir == left)
            node->Lptr = link;
        else
            node->Rptr = link;
        // The head keeps bf 0; the tree's height is nobody's business above it.
        if (node == h) break;
        bool rotated = false;
        if (shorter) {
            node->bf = static_cast<int8_t>(node->bf + (dir == left ? -1 : 1));
            if (node->bf == 1 || node->bf == -1) {
                shorter = false;
            } else if (node->bf != 0) {
                node = THB1P_Balance(node, &shorter);
                rotated = true;
            }
        }
        link = node;
        if (!shorter && !rotated) break;
    }
    if (t->release != nullptr) t->release(released);
    return STC1_Success;
}
