// SPDX-License-Identifier: Apache-2.0
// Singly linked lists and circular doubly linked rings whose links live in
// the records themselves.
#pragma once

#include <cstdlib>

// Hands every node of a list linked through `link` to `release`, reading each
// node's link before the node is released.
template <typename Node, typename Release>
void WXRSS_ReleaseList(Node *head, Release release, Node *Node::*link = &Node::next) {
    while (head != nullptr) {
        Node *next = head->*link;
        release(head);
        head = next;
    }
}

// Frees every node of a list of heap blocks.
template <typename Node> void WXRSS_FreeList(Node *head, Node *Node::*link = &Node::next) {
    WXRSS_ReleaseList(
        head, [](Node *n) { std::free(n); }, link);
}

// A ring link. A ring has an anchor, a link of its own that belongs to no
// member; an empty ring is an anchor linked to itself. A record on a ring
// holds a WXRSS_ring_t as its first member, so the record's address is the
// link's (WXRSS_RingOwner).
struct WXRSS_ring_t {
    WXRSS_ring_t *next;
    WXRSS_ring_t *previous;
};

inline void WXRSS_RingInit(WXRSS_ring_t *anchor) {
    anchor->next = anchor;
    anchor->previous = anchor;
}

inline bool WXRSS_RingEmpty(const WXRSS_ring_t *anchor) {
    return anchor->next == anchor;
}

// Links `node` in directly after `position` (after the anchor: at the head).
inline void WXRSS_RingInsertAfter(WXRSS_ring_t *position, WXRSS_ring_t *node) {
    node->previous = position;
    node->next = position->next;
    position->next->previous = node;
    position->next = node;
}

// Links `node` in directly before `position` (before the anchor: at the tail).
inline void WXRSS_RingInsertBefore(WXRSS_ring_t *position, WXRSS_ring_t *node) {
    WXRSS_RingInsertAfter(position->previous, node);
}

// Unlinks `node` and leaves it linked to itself.
inline void WXRSS_RingRemove(WXRSS_ring_t *node) {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    WXRSS_RingInit(node);
}

// The record whose first member is `link`.
template <typename Record> Record *WXRSS_RingOwner(WXRSS_ring_t *link) {
    return reinterpret_cast<Record *>(link);
}

// Walks the members from the head to the tail; `visit` may not unlink.
template <typename Record, typename Visit>
void WXRSS_RingForEach(WXRSS_ring_t *anchor, Visit visit) {
    for (WXRSS_ring_t *l = anchor->next; l != anchor; l = l->next)
        visit(WXRSS_RingOwner<Record>(l));
}
