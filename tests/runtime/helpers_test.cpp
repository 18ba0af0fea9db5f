// SPDX-License-Identifier: Apache-2.0
// The helpers every subsystem builds on: the bump arena, list and ring links,
// and handle slots.
#include <gtest/gtest.h>

#include "failalloc.h"
#include "runtime/arena.h"
#include "runtime/handles.h"
#include "runtime/list.h"

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Checks the arena, the list and ring links, and the handle slots directly, with no subsystem
// above them. The arena tests look past the returned pointers at the arena's `current` block,
// because which block serves a request is part of what they pin down. The handle tests treat a
// handle as a plain 64-bit word that can be copied, split and made up. Out-of-memory paths arm
// wxr_test::FailAllocation before the call and expect Disarm to return true afterwards.
bool all_zero(const void *p, size_t n) {
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// ---- arena -------------------------------------------------------------------

TEST(Arena, CarvesAlignedZeroedRoomAndKeepsTheFullerBlockBehind) {
    WXRSS_ScopedArena arena;
    auto *a = static_cast<char *>(arena.allocate(10));
    auto *b = static_cast<char *>(arena.allocate(1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b - a, 16) << "requests are rounded to 16 and carved in order";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    WXRSS_arena_block_t *small = arena.get()->current;

    // A request larger than any block gets a block of its own, linked behind
    // the current one, which keeps serving small requests.
    auto *big = static_cast<char *>(arena.allocate(100000));
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(all_zero(big, 100000));
    EXPECT_EQ(arena.get()->current, small);
    // b's single byte was rounded up to 16, so the next small request starts at b + 16, as if the
    // big one had not come between.
    EXPECT_EQ(static_cast<char *>(arena.allocate(16)), b + 16);
    // 100000 + 32 = 100032, which is 1728 past a multiple of 4096, so 2368 more bytes bring the
    // block to 102400, or 25 * 4096.
    EXPECT_EQ(arena.get()->current->next->size, 100000u + 32 + (4096 - (100032 % 4096)));

    // Filling the current block makes a new one current.
    for (int i = 0; i < 300; ++i)
        ASSERT_NE(arena.allocate(16), nullptr);
    // 300 requests of 16 bytes take 4800 bytes, so this holds only while an ordinary block has
    // less room than that.
    EXPECT_NE(arena.get()->current, small);
}

TEST(Arena, RefusesAbsurdSizesAndReportsNoMemory) {
    WXRSS_ScopedArena arena;
    // Rounding either size up to a multiple of 16 in 64 bits would wrap to 0, so without a check a
    // huge request would look like an empty one.
    EXPECT_EQ(arena.allocate(UINT64_MAX), nullptr);
    EXPECT_EQ(arena.allocate(UINT64_MAX - 8), nullptr);
    // The two refused sizes must not have made a block either, or `current` would not be null
    // below.
    wxr_test::FailAllocation(0);
    EXPECT_EQ(arena.allocate(8), nullptr);
    EXPECT_TRUE(wxr_test::Disarm());
    EXPECT_EQ(arena.get()->current, nullptr) << "a failed block leaves the arena as it was";
    EXPECT_NE(arena.allocate(8), nullptr);
}

// ---- lists and rings ---------------------------------------------------------

struct node_t {
    node_t *next;
    int value;
};

TEST(List, ReleaseReadsEachLinkBeforeTheNodeGoes) {
    node_t *head = nullptr;
    for (int i = 0; i < 5; ++i) {
        auto *n = static_cast<node_t *>(std::malloc(sizeof(node_t)));
        *n = {head, i};
        head = n;
    }
    std::vector<int> seen;
    WXRSS_ReleaseList(head, [&](node_t *n) {
        seen.push_back(n->value);
        // The link is overwritten along with the value, so a walk that read n->next after this
        // callback would follow a pointer made of 0xA5 bytes.
        std::memset(n, 0xA5, sizeof *n); // what a reused block might hold
        std::free(n);
    });
    EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 1, 0}));
    WXRSS_FreeList<node_t>(nullptr);
}

struct member_t {
    WXRSS_ring_t link;
    int value;
};

std::vector<int> ring_values(WXRSS_ring_t *anchor) {
    std::vector<int> v;
    WXRSS_RingForEach<member_t>(anchor, [&](member_t *m) { v.push_back(m->value); });
    return v;
}

TEST(Ring, InsertsAtBothEndsAndRemovesFromTheMiddle) {
    WXRSS_ring_t anchor;
    WXRSS_RingInit(&anchor);
    EXPECT_TRUE(WXRSS_RingEmpty(&anchor));
    member_t m[4];
    for (int i = 0; i < 4; ++i)
        m[i].value = i;
    // The calls are out of value order, so each place comes from the call used: 1, then 0 1, then
    // 0 1 3, then 0 1 2 3.
    WXRSS_RingInsertBefore(&anchor, &m[1].link); // tail
    WXRSS_RingInsertAfter(&anchor, &m[0].link);  // head
    WXRSS_RingInsertBefore(&anchor, &m[3].link);
    WXRSS_RingInsertAfter(&m[1].link, &m[2].link);
    EXPECT_EQ(ring_values(&anchor), (std::vector<int>{0, 1, 2, 3}));
    WXRSS_RingRemove(&m[2].link);
    // A removed link points back at itself and no longer at its old neighbour.
    EXPECT_EQ(m[2].link.next, &m[2].link);
    EXPECT_EQ(ring_values(&anchor), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(WXRSS_RingOwner<member_t>(anchor.previous)->value, 3);
}

// ---- handle slots ------------------------------------------------------------

TEST(Handles, EveryCopyFailsAfterCloseEvenWhenTheSlotIsReused) {
    int a = 1, b = 2;
    const uint64_t h = WXRSS_HandleOpen(&a, WXRSS_handle_kind::scanner);
    ASSERT_NE(h, 0u);
    const uint64_t copy = h;
    EXPECT_EQ(WXRSS_HandleFind(copy, WXRSS_handle_kind::scanner), &a);
    EXPECT_EQ(WXRSS_HandleFind(copy, WXRSS_handle_kind::tree), nullptr)
        << "another family's handle";
    EXPECT_EQ(WXRSS_HandleClose(h, WXRSS_handle_kind::scanner), &a);
    EXPECT_EQ(WXRSS_HandleFind(copy, WXRSS_handle_kind::scanner), nullptr);
    EXPECT_EQ(WXRSS_HandleClose(copy, WXRSS_handle_kind::scanner), nullptr) << "a second close";

    const uint64_t h2 = WXRSS_HandleOpen(&b, WXRSS_handle_kind::scanner);
    // Only the low 32 bits are compared here. They match while the whole words differ, so the
    // change is in the upper half, and that is what keeps the old copy from finding &b.
    EXPECT_EQ(static_cast<uint32_t>(h2), static_cast<uint32_t>(h)) << "the freed slot is reused";
    EXPECT_NE(h2, h);
    EXPECT_EQ(WXRSS_HandleFind(copy, WXRSS_handle_kind::scanner), nullptr);
    EXPECT_EQ(WXRSS_HandleFind(h2, WXRSS_handle_kind::scanner), &b);
    EXPECT_EQ(WXRSS_HandleClose(h2, WXRSS_handle_kind::scanner), &b);
}

TEST(Handles, ForgedWordsAreRefused) {
    for (uint64_t forged :
         {uint64_t{0}, uint64_t{1} << 32, ~uint64_t{0}, (uint64_t{7} << 32) | 999999u})
        EXPECT_EQ(WXRSS_HandleFind(forged, WXRSS_handle_kind::list), nullptr) << forged;
}

TEST(Handles, NoMemoryForANewPageGivesNoHandle) {
    // Fill the current page, then fail the allocation of the next one.
    std::vector<uint64_t> open;
    int x = 0;
    wxr_test::FailAllocation(0);
    uint64_t h;
    // Opens succeed for as long as free slots last; the first one that needs a page gets 0 and
    // ends the loop. The count has no lower bound because earlier tests decide how many slots are
    // free.
    while ((h = WXRSS_HandleOpen(&x, WXRSS_handle_kind::tree)) != 0)
        open.push_back(h);
    EXPECT_TRUE(wxr_test::Disarm());
    EXPECT_LE(open.size(), size_t{WXRSS_HANDLE_PAGE});
    const uint64_t later = WXRSS_HandleOpen(&x, WXRSS_handle_kind::tree);
    EXPECT_NE(later, 0u) << "the next attempt gets its page";
    open.push_back(later);
    for (uint64_t o : open)
        EXPECT_EQ(WXRSS_HandleClose(o, WXRSS_handle_kind::tree), &x);
}

TEST(Handles, ThreadsOpenCheckAndCloseTheirOwn) {
    std::vector<std::thread> threads;
    // At most 8 * 64 = 512 of these handles are open at once. The objects are never read: their
    // addresses, distinct across the running threads, are what show that a slot went to the wrong
    // owner.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            int objects[64];
            uint64_t handles[64];
            for (int round = 0; round < 200; ++round) {
                for (int i = 0; i < 64; ++i)
                    handles[i] = WXRSS_HandleOpen(&objects[i], WXRSS_handle_kind::list);
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(WXRSS_HandleFind(handles[i], WXRSS_handle_kind::list), &objects[i]);
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(WXRSS_HandleClose(handles[i], WXRSS_handle_kind::list), &objects[i]);
                // Other threads may have reopened these slots by now, and the closed handles must
                // still find nothing.
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(WXRSS_HandleFind(handles[i], WXRSS_handle_kind::list), nullptr);
            }
        });
    for (auto &t : threads)
        t.join();
}

} // namespace
