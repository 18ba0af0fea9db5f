// SPDX-License-Identifier: Apache-2.0
// A bump arena: zero-filled heap blocks carved front to back and freed all
// together. Its whole state is one pointer (the block being carved), so a C
// record can hold it in a pointer field.
//
// Only the current block is carved from, so a request costs the same however
// many blocks the arena holds. A request that does not fit gets a block of its
// own; when that block would have less room left over than the current one,
// it is linked behind the current block, which stays current.
#pragma once

#include "runtime/list.h"

#include <cstdint>
#include <cstdlib>

struct WXRSS_arena_block_t {
    WXRSS_arena_block_t *next;
    uint64_t size; // the whole block, header included
    uint64_t used; // header included
    uint64_t reserved;
};
static_assert(sizeof(WXRSS_arena_block_t) == 32);

struct WXRSS_arena_t {
    WXRSS_arena_block_t *current = nullptr;
};

// Blocks are made in multiples of this many bytes.
inline constexpr uint64_t WXRSS_ARENA_BLOCK = 4096;
// Requests above this are refused, so that no size computation can wrap.
inline constexpr uint64_t WXRSS_ARENA_LARGEST = UINT64_MAX / 4;

// `size` zero-filled bytes aligned to 16; null when no memory could be had.
inline void *WXRSS_ArenaAllocate(WXRSS_arena_t *arena, uint64_t size) {
    if (size > WXRSS_ARENA_LARGEST) return nullptr;
    size = (size + 15) & ~uint64_t{15};
    WXRSS_arena_block_t *c = arena->current;
    if (c != nullptr && c->size - c->used >= size) {
        void *room = reinterpret_cast<char *>(c) + c->used;
        c->used += size;
        return room;
    }
    const uint64_t total = (size + sizeof(WXRSS_arena_block_t) + WXRSS_ARENA_BLOCK - 1) /
                           WXRSS_ARENA_BLOCK * WXRSS_ARENA_BLOCK;
    auto *b = static_cast<WXRSS_arena_block_t *>(std::calloc(1, total));
    if (b == nullptr) return nullptr;
    b->size = total;
    b->used = sizeof(WXRSS_arena_block_t) + size;
    if (c != nullptr && b->size - b->used < c->size - c->used) {
        b->next = c->next;
        c->next = b;
    } else {
        b->next = c;
        arena->current = b;
    }
    return b + 1;
}

// Frees every block; the arena is empty afterwards.
inline void WXRSS_ArenaRelease(WXRSS_arena_t *arena) {
    WXRSS_FreeList(arena->current);
    arena->current = nullptr;
}

// An arena that releases its blocks when it goes out of scope.
class WXRSS_ScopedArena {
  public:
    WXRSS_ScopedArena() = default;
    ~WXRSS_ScopedArena() { WXRSS_ArenaRelease(&arena_); }
    WXRSS_ScopedArena(const WXRSS_ScopedArena &) = delete;
    WXRSS_ScopedArena &operator=(const WXRSS_ScopedArena &) = delete;
    void *allocate(uint64_t size) { return WXRSS_ArenaAllocate(&arena_, size); }
    WXRSS_arena_t *get() { return &arena_; }

  private:
    WXRSS_arena_t arena_;
};
