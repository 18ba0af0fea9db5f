// SPDX-License-Identifier: Apache-2.0
// Filters: identifiers, the same filter again, weights and their order,
// suspension, line bounds, bad specifications, the caller's memory, and the
// enumeration of registered objects.
#include "support.h"
#include "failalloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace ras_test;

namespace {

class Filters : public testing::Test {
  protected:
    void SetUp() override { reset_classes(); }
    void TearDown() override { reset_classes(); }
};

RAS1_filter_spec_t spec(const char *text, int32_t type) {
    return {text, static_cast<uint32_t>(std::strlen(text)), type};
}

std::vector<uint32_t> order() {
    std::vector<uint32_t> ids;
    WXRRA_cvt_t *cvt = state();
    WXRSS_LockGuard guard(cvt->lock);
    WXRSS_RingForEach<WXRRA_fdb_t>(&cvt->filters,
                                   [&](WXRRA_fdb_t *f) { ids.push_back(f->identifier); });
    return ids;
}

struct Point {
    RAS1_unit_t unit{};
    RAS1_entry_t entry{};
    uint32_t init = 1;
    Point(const char *file, const char *name, int32_t line) {
        unit.version = RAS1_UNIT_VERSION;
        unit.file_name = file;
        unit.file_name_length = std::strlen(file);
        unit.level = "1.0";
        unit.level_length = 3;
        unit.component = "T";
        unit.component_length = 1;
        entry.unit = &unit;
        entry.name = name;
        entry.name_length = static_cast<int32_t>(std::strlen(name));
        entry.line = line;
        entry.sync = &init;
    }
    uint32_t flags() { return RAS1_FLAGS(entry); }
};

TEST_F(Filters, IdentifiersAreOddAndTheSameFilterIsFoundAgain) {
    const RAS1_filter_spec_t a[] = {spec("WXRSS", RAS1_SPEC_UNIT)};
    const RAS1_filter_spec_t b[] = {spec("wxrss", RAS1_SPEC_UNIT)};
    const RAS1_filter_spec_t c[] = {spec("BSS1_", RAS1_SPEC_ENTRY)};
    const RAS1_filter_spec_t d[] = {spec("wxrss", RAS1_SPEC_UNIT), spec("1.", RAS1_SPEC_LEVEL)};
    uint32_t first = 0, again = 0, second = 0, third = 0;
    const uint32_t base = state()->next_identifier;
    EXPECT_EQ(RAS1_NewFilter(&first, RAS1_FLOW, a, 1, 0, 0), STC1_Warning);
    EXPECT_EQ(RAS1_NewFilter(&again, RAS1_ALL, b, 1, 5, 9), STC1_Success);
    EXPECT_EQ(again, first); // WXRSS and wxrss are one filter after the fix-up
    EXPECT_EQ(RAS1_NewFilter(&second, RAS1_ERROR, c, 1, 0, 0), STC1_Warning);
    EXPECT_EQ(RAS1_NewFilter(&third, RAS1_ERROR, d, 2, 0, 0), STC1_Warning);
    EXPECT_EQ(first, base);
    EXPECT_EQ(second, base + 2);
    EXPECT_EQ(third, base + 4);
    EXPECT_EQ(first % 2, 1u);
    uint32_t cls = 0;
    EXPECT_EQ(RAS1_QueryFilter(first, &cls), STC1_Success);
    EXPECT_EQ(cls, 0xFFFFFFFFu);
    // Weights: BSS1_ 25, wxrss+1. 13, wxrss 5.
    EXPECT_EQ(order(), (std::vector<uint32_t>{second, third, first}));
    // ANY alone removes the filter with exactly these specifications.
    EXPECT_EQ(RAS1_NewFilter(nullptr, RAS1_ANY, b, 1, 0, 0), STC1_Success);
    EXPECT_EQ(order(), (std::vector<uint32_t>{second, third}));
    EXPECT_EQ(RAS1_QueryFilter(first, &cls), STC1_NotThere);
    // ANY on a filter that does not exist makes one of every class.
    uint32_t any = 0;
    EXPECT_EQ(RAS1_NewFilter(&any, RAS1_ANY, b, 1, 0, 0), STC1_Warning);
    EXPECT_EQ(RAS1_QueryFilter(any, &cls), STC1_Success);
    EXPECT_EQ(cls, 0xFFFFFFFFu);
    EXPECT_EQ(RAS1_QueryFilter(any, nullptr), STC1_BadArgument);
}

TEST_F(Filters, EqualWeightsNewestFirstAndSuspendedLast) {
    const RAS1_filter_spec_t a[] = {spec("aaaaa", RAS1_SPEC_UNIT)}; // 5
    const RAS1_filter_spec_t b[] = {spec("b", RAS1_SPEC_ENTRY)};    // 5
    const RAS1_filter_spec_t c[] = {spec("cc", RAS1_SPEC_LEVEL)};   // 8
    uint32_t ia = 0, ib = 0, ic = 0;
    RAS1_NewFilter(&ia, RAS1_FLOW, a, 1, 0, 0);
    RAS1_NewFilter(&ib, RAS1_FLOW, b, 1, 0, 0);
    RAS1_NewFilter(&ic, RAS1_FLOW, c, 1, 0, 0);
    EXPECT_EQ(order(), (std::vector<uint32_t>{ic, ib, ia}));
    EXPECT_EQ(RAS1_SuspendFilter(ic), STC1_Success);
    EXPECT_EQ(RAS1_SuspendFilter(ic), STC1_Warning);
    EXPECT_EQ(order(), (std::vector<uint32_t>{ib, ia, ic}));
    EXPECT_EQ(RAS1_ResumeFilter(ib), STC1_Warning);
    EXPECT_EQ(RAS1_ResumeFilter(ic), STC1_Success);
    EXPECT_EQ(order(), (std::vector<uint32_t>{ic, ib, ia}));
    EXPECT_EQ(RAS1_SuspendFilter(999998), STC1_NotThere);
    EXPECT_EQ(RAS1_ResumeFilter(999998), STC1_NotThere);
    uint32_t previous = 0;
    EXPECT_EQ(RAS1_SetFilter(ib, &previous, RAS1_ERROR), STC1_Success);
    EXPECT_EQ(previous, 0xFFFFFE40u);
    EXPECT_EQ(RAS1_SetFilter(999998, &previous, RAS1_ERROR), STC1_NotThere);
    EXPECT_EQ(RAS1_DestroyFilter(ib), STC1_Success);
    EXPECT_EQ(RAS1_DestroyFilter(ib), STC1_NotThere);
    EXPECT_EQ(order(), (std::vector<uint32_t>{ic, ia}));
}

TEST_F(Filters, TracePointsFollowFiltersAndLines) {
    Point &low = *new Point("wxrtflt", "Early", 5);
    Point &high = *new Point("wxrtflt", "Late", 50);
    Point &else_ = *new Point("wxrtelse", "Late", 50);
    const RAS1_filter_spec_t unit[] = {spec("wxrtf", RAS1_SPEC_UNIT)};
    uint32_t id = 0;
    ASSERT_EQ(RAS1_NewFilter(&id, RAS1_FLOW, unit, 1, 10, 0), STC1_Warning);
    EXPECT_EQ(low.flags(), 0u);                      // line 5 is below the bound
    EXPECT_EQ(high.flags(), 0xFFFFFE40u | RAS1_ANY); // 50 is within [10, all]
    EXPECT_EQ(else_.flags(), 0u);
    RAS1_SuspendFilter(id);
    EXPECT_EQ(high.flags(), 0u);
    RAS1_ResumeFilter(id);
    EXPECT_EQ(high.flags(), 0xFFFFFE40u | RAS1_ANY);
    const RAS1_filter_spec_t entry[] = {spec("Late", RAS1_SPEC_ENTRY)};
    RAS1_NewFilter(nullptr, RAS1_ERROR, entry, 1, 0, 0); // heavier: met first
    EXPECT_EQ(high.flags(), 0xFFFFFE80u | RAS1_ANY);
    EXPECT_EQ(else_.flags(), 0xFFFFFE80u | RAS1_ANY);
    RAS1_DestroyFilter(id);
    EXPECT_EQ(low.flags(), 0u);
}

TEST_F(Filters, BadSpecificationsChangeNothing) {
    const uint32_t next = state()->next_identifier;
    const RAS1_filter_spec_t null_text[] = {{nullptr, 3, RAS1_SPEC_UNIT}};
    const RAS1_filter_spec_t empty_text[] = {{"x", 0, RAS1_SPEC_UNIT}};
    const RAS1_filter_spec_t bad_type[] = {{"x", 1, 7}};
    const RAS1_filter_spec_t negative_type[] = {{"x", 1, -1}};
    EXPECT_EQ(RAS1_NewFilter(nullptr, RAS1_FLOW, null_text, 0, 0, 0), STC1_BadArgument);
    EXPECT_EQ(RAS1_NewFilter(nullptr, RAS1_FLOW, null_text, 1, 0, 0), STC1_BadArgument);
    EXPECT_EQ(RAS1_NewFilter(nullptr, RAS1_FLOW, empty_text, 1, 0, 0), STC1_BadArgument);
    EXPECT_EQ(RAS1_NewFilter(nullptr, RAS1_FLOW, bad_type, 1, 0, 0), STC1_BadArgument);
    EXPECT_EQ(RAS1_NewFilter(nullptr, RAS1_FLOW, negative_type, 1, 0, 0), STC1_BadArgument);
    EXPECT_TRUE(order().empty());
    EXPECT_EQ(state()->next_identifier, next);

    // A null text with length 0 and types 4 to 6 are accepted; such a filter
    // weighs 0, applies to nothing, and is never found again.
    const RAS1_filter_spec_t inert[] = {{nullptr, 0, RAS1_SPEC_UNIT}, {"x", 1, 5}};
    uint32_t a = 0, b = 0;
    EXPECT_EQ(RAS1_NewFilter(&a, RAS1_FLOW, inert, 2, 0, 0), STC1_Warning);
    EXPECT_EQ(RAS1_NewFilter(&b, RAS1_FLOW, inert, 2, 0, 0), STC1_Warning);
    EXPECT_NE(a, b);
    Point &p = *new Point("x", "x", 1);
    EXPECT_EQ(p.flags(), 0u);
}

// The library never writes the caller's array or texts: both live on a page
// that is read-only here.
TEST_F(Filters, CallerMemoryIsNeverWritten) {
    const long page = sysconf(_SC_PAGESIZE);
    void *memory = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    char *text = static_cast<char *>(memory) + 256;
    std::strcpy(text, "Dir/Sub/WXRTRO  ");
    auto *specs = static_cast<RAS1_filter_spec_t *>(memory);
    specs[0] = {text, static_cast<uint32_t>(std::strlen(text)), RAS1_SPEC_UNIT};
    ASSERT_EQ(mprotect(memory, page, PROT_READ), 0);
    uint32_t id = 0;
    EXPECT_EQ(RAS1_NewFilter(&id, RAS1_FLOW, specs, 1, 0, 0), STC1_Warning);
    EXPECT_STREQ(text, "Dir/Sub/WXRTRO  ");
    {
        WXRRA_cvt_t *cvt = state();
        WXRSS_LockGuard guard(cvt->lock);
        const auto *f = WXRSS_RingOwner<WXRRA_fdb_t>(cvt->filters.next);
        EXPECT_EQ(std::string(f->unit->text, f->unit->length), "wxrtro");
    }
    Point &p = *new Point("wxrtro", "f", 1);
    EXPECT_EQ(p.flags(), 0xFFFFFE40u | RAS1_ANY);
    munmap(memory, page);
}

TEST_F(Filters, NoMemory) {
    const RAS1_filter_spec_t specs[] = {spec("wxrtmem", RAS1_SPEC_UNIT),
                                        spec("Fn", RAS1_SPEC_ENTRY)};
    // Without storage for a string, the filter is still made (its
    // specification then matches nothing useful).
    const int64_t n = wxr_test::ForEachAllocationFailure([&](int64_t) {
        reset_classes();
        const uint32_t status = RAS1_NewFilter(nullptr, RAS1_FLOW, specs, 2, 0, 0);
        if (status == STC1_Shortage) return filter_count() == 0;
        return status == STC1_Warning && filter_count() == 1;
    });
    EXPECT_GE(n, 2); // the copy of the array, the record
}

// 709 new entries fill one registration block (509) and part of the next:
// the enumeration gives them newest first, across the block boundary.
TEST(Enumeration, WindowsCrossBlocks) {
    static RAS1_unit_t unit{};
    unit.version = RAS1_UNIT_VERSION;
    unit.file_name = "wxrtenum";
    unit.file_name_length = 8;
    static uint32_t init = 1;
    // Registered records live as long as the process.
    static RAS1_entry_t *entries = new RAS1_entry_t[709 + WXRRA_BLOCK_POINTERS];
    // Fill the current first block exactly, so that the 709 start a block.
    uint32_t used;
    {
        WXRRA_cvt_t *cvt = state();
        WXRSS_LockGuard guard(cvt->sda->lock);
        WXRRA_mie_t *head = cvt->chains[RAS1_CHAIN_ENTRIES];
        used = head == nullptr ? WXRRA_BLOCK_POINTERS : head->count;
    }
    const uint32_t filler = WXRRA_BLOCK_POINTERS - used;
    const uint32_t total = filler + 709;
    for (uint32_t i = 0; i < total; ++i) {
        entries[i] = {&unit, "e", 1, static_cast<int32_t>(i), &init, 0, 0, 0, {}};
        RAS1_Sync(&entries[i]);
    }
    // Newest first: index k is entries[total - 1 - k]; the first 200 fill
    // the newest block, the next 509 the one before it.
    void *window[20];
    uint32_t start = 190, count = 20;
    EXPECT_EQ(RAS1_EnumInfo(RAS1_CHAIN_ENTRIES, window, &start, &count), STC1_Success);
    EXPECT_EQ(count, 20u);
    EXPECT_EQ(start, 210u);
    for (uint32_t k = 0; k < 20; ++k)
        EXPECT_EQ(window[k], &entries[total - 1 - (190 + k)]) << k;

    uint32_t past = UINT32_MAX - 1;
    count = 20;
    EXPECT_EQ(RAS1_EnumInfo(RAS1_CHAIN_ENTRIES, window, &past, &count), STC1_NotThere);
    EXPECT_EQ(count, 0u);
    count = 20;
    start = 0;
    EXPECT_EQ(RAS1_EnumInfo(3, window, &start, &count), STC1_BadArgument);
    EXPECT_EQ(count, 0u);
    // The unit is listed once, however many of its entries registered.
    uint32_t seen = 0;
    start = 0;
    for (;;) {
        void *units[128];
        count = 128;
        if (RAS1_EnumInfo(RAS1_CHAIN_UNITS, units, &start, &count) != STC1_Success) break;
        for (uint32_t k = 0; k < count; ++k)
            seen += units[k] == &unit;
    }
    EXPECT_EQ(seen, 1u);
}

} // namespace
