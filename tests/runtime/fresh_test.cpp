// SPDX-License-Identifier: Apache-2.0
// What the runtime does on first use in a process: process storage from an
// empty chunk list, thread numbers and thread slot numbers. Under CTest every
// case runs in a process of its own; run by hand, only the first case of the
// process runs and the others skip.
#include <gtest/gtest.h>

#include "bss1.h"
#include "failalloc.h"
#include "env/internal.h"
#include "runtime/internal.h"

#include <pthread.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks what the runtime hands out from its untouched state: where storage blocks lie in the
// chunk list, and which numbers threads and descriptors get. The cases expect exact values, such
// as an empty chunk list or a first thread number of 1, so an earlier case in the same process
// would shift them. The fixture therefore lets one case through per process. The storage cases
// read the list through wxrss_usd() before and after a request, and the thread cases follow
// constructor and destructor calls through a shared event list.
class Fresh : public testing::Test {
  protected:
    void SetUp() override {
        static bool used = false;
        if (used) GTEST_SKIP() << "needs a process of its own";
        used = true;
    }
};

// Gives the chunk whose data area holds the address, header excluded, or null when the block came
// from outside the chunk list, as blocks over 8192 bytes do.
WXRSS_chunk_t *chunk_of(const void *p) {
    for (WXRSS_chunk_t *c = wxrss_usd()->chunk_list; c != nullptr; c = c->next) {
        auto *base = reinterpret_cast<const char *>(c);
        if (p >= base + WXRSS_CHUNK_HEADER && p < base + c->size) return c;
    }
    return nullptr;
}

size_t chunk_count() {
    size_t n = 0;
    for (WXRSS_chunk_t *c = wxrss_usd()->chunk_list; c != nullptr; c = c->next)
        ++n;
    return n;
}

bool all_zero(const void *p, size_t n) {
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// ---- process storage -------------------------------------------------------

TEST_F(Fresh, StorageCarvesAlignedFromTheBottomAndUnalignedFromTheTop) {
    // A request for no bytes gives null in both modes and must not create the first chunk.
    EXPECT_EQ(BSS1_ProcessStg(0, 0), nullptr);
    EXPECT_EQ(BSS1_ProcessStg(0, BSS1_STG_UNALIGNED), nullptr);
    EXPECT_EQ(wxrss_usd()->chunk_list, nullptr);

    auto *a = static_cast<char *>(BSS1_ProcessStg(5, 0));
    WXRSS_chunk_t *chunk = wxrss_usd()->chunk_list;
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->size, 16384u);
    EXPECT_EQ(a, reinterpret_cast<char *>(chunk) + WXRSS_CHUNK_HEADER);
    // The 5 bytes are raised to 16, taken from the 16352 that a 16384-byte chunk offers after its
    // header.
    EXPECT_EQ(chunk->available, 16352u - 16u);
    auto *b = static_cast<char *>(BSS1_ProcessStg(5, 0));
    EXPECT_EQ(b - a, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);

    auto *top = static_cast<char *>(BSS1_ProcessStg(5, BSS1_STG_UNALIGNED));
    EXPECT_EQ(top + 5, reinterpret_cast<char *>(chunk) + chunk->size) << "the last 5 bytes";
    // Two aligned blocks took 16 bytes each, but the unaligned one takes exactly 5: 16352 - 37 =
    // 16315.
    EXPECT_EQ(chunk->available, 16352u - 32u - 5u);
    auto *below = static_cast<char *>(BSS1_ProcessStg(3, BSS1_STG_UNALIGNED));
    EXPECT_EQ(below + 3, top);
    EXPECT_EQ(chunk->low + chunk->available, below) << "the gap stays contiguous";
    // Looks at all 16 bytes of the first block, so the padding behind the 5 requested must be zero
    // too.
    EXPECT_TRUE(all_zero(a, 16) && all_zero(top, 5));
    EXPECT_EQ(BSS1_ProcessStg(16, 0), b + 16) << "a multiple of 16 is not raised";
}

TEST_F(Fresh, StorageServesUpTo8192FromChunksAndMoreFromTheHeap) {
    void *big = BSS1_ProcessStg(8192, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(chunk_of(big), nullptr);
    EXPECT_EQ(chunk_count(), 1u);
    auto *huge = static_cast<char *>(BSS1_ProcessStg(8193, 0));
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(chunk_of(huge), nullptr);
    EXPECT_EQ(chunk_count(), 1u);
    EXPECT_TRUE(all_zero(huge, 8193));
    // 16352 - 8192 = 8160 left: another 8192 needs a second chunk.
    void *again = BSS1_ProcessStg(8192, 0);
    EXPECT_EQ(chunk_count(), 2u);
    EXPECT_EQ(chunk_of(again), wxrss_usd()->chunk_list);
    EXPECT_EQ(wxrss_usd()->chunk_list->available, 16352u - 8192u);
}

// A new chunk may also need room to file it (every 64th chunk and the
// first): a shortage of either gives null and leaves the list as it was.
TEST_F(Fresh, StorageShortageReturnsNullAndKeepsTheList) {
    // Runs the request with its allocations failing in turn; the count returned is compared with
    // the number of allocations the request needs. The run that finally succeeds keeps its block,
    // so each call can also lengthen the chunk list.
    const auto fails_cleanly = [](uint64_t size) {
        return wxr_test::ForEachAllocationFailure([&](int64_t) {
            WXRSS_chunk_t *before = wxrss_usd()->chunk_list;
            void *block = BSS1_ProcessStg(size, 0);
            return block != nullptr || wxrss_usd()->chunk_list == before;
        });
    };
    EXPECT_EQ(fails_cleanly(32), 2) << "the first chunk and its filing";
    // A chunk has room for only one block of 8192, so each pass adds a chunk. The 64th is left
    // with 8160 bytes, which forces the next request of 8192 to make the 65th.
    while (chunk_count() < 64)
        ASSERT_NE(BSS1_ProcessStg(8192, 0), nullptr);
    EXPECT_EQ(fails_cleanly(8192), 2) << "the 65th chunk and room to file it";
    EXPECT_EQ(fails_cleanly(8192), 1) << "the 66th chunk alone";
    EXPECT_EQ(fails_cleanly(9000), 1) << "a large block";
    // The 65th and 66th chunks came from the successful runs above; the 9000-byte block added
    // none.
    EXPECT_EQ(chunk_count(), 66u);
}

// The chunk the best-fit rule names, found by walking the list: the smallest
// `available` that holds the request; among equals the one nearer the end.
WXRSS_chunk_t *best_fit_by_rule(uint64_t size) {
    // The walk starts at the head, and "<=" lets a later equal replace an earlier one: with 500,
    // 300 and 300 available, a request for 200 gets the last chunk.
    WXRSS_chunk_t *best = nullptr;
    for (WXRSS_chunk_t *c = wxrss_usd()->chunk_list; c != nullptr; c = c->next)
        if (c->available >= size && (best == nullptr || c->available <= best->available)) best = c;
    return best;
}

TEST_F(Fresh, StorageAlwaysPicksTheBestFittingChunk) {
    std::mt19937 random(12345);
    for (int i = 0; i < 60000; ++i) {
        const bool unaligned = random() % 3 == 0;
        // About one request in sixteen may reach 8192 bytes and the others stay within 300, which
        // leaves gaps of many sizes to choose from.
        uint64_t size = 1 + random() % (random() % 16 == 0 ? 8192 : 300);
        // Aligned sizes go up to a multiple of 16: 5 becomes 16, 16 stays, 17 becomes 32. The rule
        // must be asked with this size, since a chunk with 10 bytes left cannot serve an aligned
        // 5.
        const uint64_t raised = unaligned ? size : (size + 15) & ~uint64_t{15};
        // The prediction and the chunk's free count must be taken before the request, which
        // changes both.
        WXRSS_chunk_t *expected = best_fit_by_rule(raised);
        const uint32_t before = expected != nullptr ? expected->available : 0;
        void *block = BSS1_ProcessStg(size, unaligned ? BSS1_STG_UNALIGNED : 0);
        ASSERT_NE(block, nullptr);
        if (expected == nullptr) {
            ASSERT_EQ(chunk_of(block), wxrss_usd()->chunk_list) << "a new chunk at the head";
        } else {
            ASSERT_EQ(chunk_of(block), expected) << "request " << i << " of " << size;
            ASSERT_EQ(expected->available, before - raised);
        }
        if (!unaligned) {
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        }
    }
    EXPECT_GT(chunk_count(), 100u);
}

// ---- thread numbers and thread context -------------------------------------

TEST_F(Fresh, ThreadNumbersStartAtOne) {
    EXPECT_EQ(BSS1_ThreadID(), 1u);
    EXPECT_EQ(BSS1_ThreadID(), 1u);
    uint64_t other = 0;
    // Joining before the next thread starts fixes the order of numbering. The third number shows
    // that an ended thread's number is not handed out again.
    std::thread([&] { other = BSS1_ThreadID(); }).join();
    EXPECT_EQ(other, 2u);
    std::thread([&] { other = BSS1_ThreadID(); }).join();
    EXPECT_EQ(other, 3u);
}

// The list has no lock: the case using it joins each thread before it touches the list again.
struct Recorder {
    static std::vector<std::string> events;
};
std::vector<std::string> Recorder::events;

// Nothing here writes zero_check, so a nonzero value in a constructor means the block was not
// zero-filled.
struct tagged_t {
    uint64_t zero_check;
    int tag;
};

template <int Tag> void construct_tagged(void *state) {
    auto *t = static_cast<tagged_t *>(state);
    Recorder::events.push_back("construct " + std::to_string(Tag) +
                               (t->zero_check == 0 ? "" : " dirty"));
    t->tag = Tag;
}
// The number is read from the block, not from Tag, so a destructor handed another descriptor's
// block would show in the events.
template <int Tag> void destroy_tagged(void *state) {
    Recorder::events.push_back("destroy " + std::to_string(static_cast<tagged_t *>(state)->tag));
}

#define TAGGED(n)                                                                                  \
    BSS1_descriptor_t d##n##_BSS1__T =                                                             \
        BSS1_DESCRIPTOR_INIT(sizeof(tagged_t), construct_tagged<n>, destroy_tagged<n>)
TAGGED(1);
TAGGED(2);
TAGGED(3);
TAGGED(4);
TAGGED(5);
TAGGED(6);
TAGGED(7);
TAGGED(8);
TAGGED(9);

// The calling thread's own context, or null while it has none.
WXRSS_thread_context_t *context() {
    return static_cast<WXRSS_thread_context_t *>(
        pthread_getspecific(WXRSS_LocateCVT("wxrtest", __LINE__)->thread_key));
}

TEST_F(Fresh, SlotNumbersFollowFirstResolutionAndTheContextGrows) {
    Recorder::events.clear();
    // Resolving d2 first, on another thread, shows that slots follow the order of resolution
    // across the process, not the descriptors' names or the thread.
    std::thread([] { BSS1_ResolveThread(&d2_BSS1__T, "wxrtest", __LINE__); }).join();
    auto *first = static_cast<tagged_t *>(BSS1_ResolveThread(&d1_BSS1__T, "wxrtest", __LINE__));
    EXPECT_EQ(d2_BSS1__T.resolved.slot, 1u);
    EXPECT_EQ(d1_BSS1__T.resolved.slot, 2u);
    ASSERT_NE(context(), nullptr);
    EXPECT_EQ(context()->capacity, 8u);
    EXPECT_EQ(BSS1_ResolveThread(&d1_BSS1__T, "wxrtest", __LINE__), first) << "same block";

    BSS1_descriptor_t *rest[] = {&d3_BSS1__T, &d4_BSS1__T, &d5_BSS1__T, &d6_BSS1__T,
                                 &d7_BSS1__T, &d8_BSS1__T, &d9_BSS1__T};
    void *blocks[7];
    for (int i = 0; i < 7; ++i)
        blocks[i] = BSS1_ResolveThread(rest[i], "wxrtest", __LINE__);
    EXPECT_EQ(d9_BSS1__T.resolved.slot, 9u);
    // d3 to d9 take slots 3 to 9, and the ninth no longer fits the capacity of 8.
    EXPECT_EQ(context()->capacity, 16u);
    // Growth may not move the blocks, because callers keep pointers to them.
    EXPECT_EQ(BSS1_ResolveThread(&d1_BSS1__T, "wxrtest", __LINE__), first) << "kept when grown";
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(BSS1_ResolveThread(rest[i], "wxrtest", __LINE__), blocks[i]);

    tagged_t *elsewhere = nullptr;
    std::thread([&] {
        elsewhere = static_cast<tagged_t *>(BSS1_ResolveThread(&d1_BSS1__T, "wxrtest", __LINE__));
        EXPECT_EQ(elsewhere->tag, 1);
    }).join();
    // The other thread has ended, so its pointer may only be compared here, not followed.
    EXPECT_NE(elsewhere, first);

    Recorder::events.clear();
    BSS1__DropThread(nullptr);
    // Destruction runs from the highest slot down. d1 holds slot 2 and so comes last; d2 is absent
    // because this thread never resolved it.
    const std::vector<std::string> expected = {"destroy 9", "destroy 8", "destroy 7", "destroy 6",
                                               "destroy 5", "destroy 4", "destroy 3", "destroy 1"};
    EXPECT_EQ(Recorder::events, expected);
    EXPECT_EQ(context(), nullptr);
    BSS1__DropThread(nullptr);

    Recorder::events.clear();
    auto *again = static_cast<tagged_t *>(BSS1_ResolveThread(&d1_BSS1__T, "wxrtest", __LINE__));
    // The exact match also rules out the " dirty" ending that construct_tagged adds for a block
    // with leftover content.
    EXPECT_EQ(Recorder::events, std::vector<std::string>{"construct 1"}) << "fresh and zero-filled";
    EXPECT_EQ(again->tag, 1);
    BSS1__DropThread(nullptr);
}

} // namespace
