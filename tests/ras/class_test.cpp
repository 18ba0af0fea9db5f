// SPDX-License-Identifier: Apache-2.0
// Trace classes and settings: the keyword table, completion, the class
// computation of RAS1_Sync, mask and name conversions, and the setting
// grammar with its messages.
#include "support.h"
#include "child.h"
#include "failalloc.h"

#include <cstring>
#include <string>
#include <vector>

using namespace ras_test;

namespace {

// Class and filters are shared by the whole process, so they are cleared on both sides of a test:
// before, so that it starts from class 0 without filters, and after, so that its settings do not
// reach the next suite.
class Classes : public testing::Test {
  protected:
    void SetUp() override { reset_classes(); }
    void TearDown() override { reset_classes(); }
};

// Units of chosen kinds and their entries, made at run time.
struct Point {
    // The entry holds the addresses of this object's unit and init, so a copied Point would still
    // refer to the members of the first one. The tests make Points with new and never delete them,
    // which keeps the records valid after a test ends.
    RAS1_unit_t unit{};
    RAS1_entry_t entry{};
    uint32_t init = 1;
    Point(const char *file, const char *level, const char *component, uint32_t unit_kind,
          const char *name, uint32_t entry_kind, int32_t line = 10) {
        // The values are positional, and each text is followed by its length without the
        // terminator: 11 for the date, 8 for the time. A changed literal needs its count changed
        // too.
        unit = {RAS1_UNIT_VERSION,
                unit_kind,
                file,
                std::strlen(file),
                "Jan  1 2000",
                11,
                "00:00:00",
                8,
                level,
                std::strlen(level),
                component,
                std::strlen(component),
                0,
                0,
                nullptr};
        entry = {&unit, name, static_cast<int32_t>(std::strlen(name)), line, &init, entry_kind, 0,
                 0,     {}};
    }
    // Goes through the same macro as a real trace point. The entry is synchronised again when its
    // local_sync differs from the shared counter, so a call made after a setting change returns
    // the new flags.
    uint32_t flags() { return RAS1_FLAGS(entry); }
};

// A class that names no kinds is completed and answered with STC1_Warning: ERROR (0x80) gains all
// entry and unit kinds and becomes 0xFFFFFE80. FLOW with LIBRARY already names a unit kind, so
// only the entry kinds 0x1E00 are added, giving 0x20001E40. ANY alone becomes every bit, while ALL
// and 0 are stored as given with STC1_Success.
TEST_F(Classes, CompletionAndTheDefaultClass) {
    uint32_t previous = 1;
    EXPECT_EQ(RAS1_SetClass(&previous, RAS1_ERROR), STC1_Warning);
    EXPECT_EQ(previous, 0u);
    uint32_t now = 0;
    RAS1_QueryClass(&now);
    EXPECT_EQ(now, 0xFFFFFE80u);
    EXPECT_EQ(RAS1_SetClass(&previous, RAS1_FLOW | RAS1_LIBRARY), STC1_Warning);
    EXPECT_EQ(previous, 0xFFFFFE80u);
    RAS1_QueryClass(&now);
    EXPECT_EQ(now, 0x20001E40u);
    EXPECT_EQ(RAS1_SetClass(nullptr, RAS1_ANY), STC1_Warning);
    RAS1_QueryClass(&now);
    EXPECT_EQ(now, 0xFFFFFFFFu);
    EXPECT_EQ(RAS1_SetClass(nullptr, RAS1_ALL), STC1_Success);
    EXPECT_EQ(RAS1_SetClass(nullptr, 0), STC1_Success);
    RAS1_QueryClass(&now);
    EXPECT_EQ(now, 0u);
}

TEST_F(Classes, SyncComputesTheFlags) {
    Point &library = *new Point("wxrtlib", "1.0", "T", RAS1_LIBRARY, "lib_fn", RAS1_PUBLIC);
    Point &toolkit =
        *new Point("wxrttlk", "1.0", "T", RAS1_LIBRARY | RAS1_TOOLKIT, "tk_fn", RAS1_PUBLIC);
    EXPECT_EQ(library.flags(), 0u); // no class and no filter: nothing

    RAS1_SetClass(nullptr, RAS1_ERROR);
    // The flags are the completed class plus the bit of RAS1_ANY, 0x100: 0xFFFFFE80 becomes
    // 0xFFFFFF80.
    EXPECT_EQ(library.flags(), 0xFFFFFF80u); // errors, not FLOW
    RAS1_SetClass(nullptr, RAS1_FLOW | RAS1_LIBRARY);
    EXPECT_EQ(library.flags(), 0x20001F40u);
    EXPECT_EQ(toolkit.flags(), 0u); // TOOLKIT is missing from the class
    RAS1_SetClass(nullptr, RAS1_FLOW | RAS1_LIBRARY | RAS1_ANY);
    EXPECT_EQ(toolkit.flags(), 0x20001F40u);                    // any common bit suffices
    EXPECT_NE(library.entry.local_sync, state()->sda->counter); // not called since
    EXPECT_EQ(library.flags(), 0x20001F40u);
    EXPECT_EQ(library.entry.local_sync, state()->sda->counter);
}

// A name that does not fit whole is left out, not cut. EVERYENTRY has 10 letters, so size 11 holds
// it with its terminator, size 12 also takes the blank after it, and size 3 leaves an empty text.
// All three report STC1_Shortage.
TEST_F(Classes, QueryClassName) {
    const struct {
        uint32_t mask;
        uint32_t size;
        const char *text;
        uint32_t status;
    } cases[] = {
        {0xFFFFFE80, 256, "EVERYENTRY EVERYUNIT ERROR", STC1_Success},
        {0xFFFFFFFF, 256, "ALL", STC1_Success},
        {0, 256, "", STC1_Success},
        {RAS1_FLOW | RAS1_DETAIL | RAS1_ANY, 256, "FLOW DETAIL ANY", STC1_Success},
        {0xFFFFFE80, 11, "EVERYENTRY", STC1_Shortage},
        {0xFFFFFE80, 12, "EVERYENTRY ", STC1_Shortage},
        {0xFFFFFE80, 3, "", STC1_Shortage},
        {RAS1_ERROR, 1, "", STC1_Shortage},
    };
    for (const auto &c : cases) {
        char buffer[256];
        std::memset(buffer, '#', sizeof buffer);
        uint32_t size = c.size;
        EXPECT_EQ(RAS1_QueryClassName(c.mask, buffer, &size), c.status) << c.text;
        EXPECT_STREQ(buffer, c.text);
        // The size goes in as the room in the buffer and comes back as the length of the text,
        // without the terminator.
        EXPECT_EQ(size, std::strlen(c.text));
    }
    // Size 0: nothing written at all.
    char untouched = '#';
    uint32_t size = 0;
    EXPECT_EQ(RAS1_QueryClassName(RAS1_ERROR, &untouched, &size), STC1_Shortage);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(size, 0u);
}

// The text is converted as it stands, without completion: "flow,error" gives 0x40 + 0x80 = 0xC0.
// An unknown word makes the result 1 but does not stop the conversion, so "ERR FOO" still yields
// 0x80. Blank, comma and semicolon all separate words.
TEST_F(Classes, QueryClassValue) {
    const struct {
        const char *text;
        uint32_t mask;
        int32_t result;
    } cases[] = {
        {"flow,error", 0xC0, 0},
        {"ERR FOO", 0x80, 1},
        {"abcdefghijklmnopq", 0, 1}, // 17 letters
        {"er EVERYT", 0x80 | 0xFF, 0},
        {"pr", 0, 1},
        {"  ", 0, 0},
        {"detail;state", 0x11, 0},
        {"none all", 0xFFFFFFFF, 0},
    };
    for (const auto &c : cases) {
        // Starts at a value that no case expects, so a mask of 0 must have been written by the
        // call.
        uint32_t mask = 7;
        EXPECT_EQ(RAS1_QueryClassValue(&mask, c.text, static_cast<uint32_t>(std::strlen(c.text))),
                  c.result)
            << c.text;
        EXPECT_EQ(mask, c.mask) << c.text;
    }
}

// Each keyword has its own shortest form, and case does not matter: "pr" finds no row, while "pri"
// and "pro" find different ones. A word longer than its keyword, such as "errors", does not match.
TEST_F(Classes, KeywordsAbbreviate) {
    // Lies outside the 32-bit masks, so that "no row" differs both from NONE's mask 0 and from
    // ALL's 0xFFFFFFFF.
    constexpr int64_t none = -1;
    const struct {
        const char *word;
        int64_t mask;
    } cases[] = {
        {"er", 0x80}, {"ERRor", 0x80},     {"EVERYT", 0xFF}, {"every", none},
        {"pr", none}, {"pro", 0x8000},     {"pri", 0x800},   {"no", 0},
        {"al", none}, {"all", 0xFFFFFFFF}, {"errors", none}, {"", none},
    };
    for (const auto &c : cases) {
        const WXRRA_class_row_t *row = WXRRA_FindClass(c.word);
        EXPECT_EQ(row == nullptr ? none : int64_t{row->mask}, c.mask) << c.word;
    }
}

// Settings applied with a stream, and the messages they print.
std::string apply(const std::string &setting, uint32_t *status = nullptr) {
    // The stream writes through the address of this object, so it must outlive the stream, and the
    // lines are read only after BSS1_EndFormat. Each gets its newline back, which lets a test
    // compare several messages as one string.
    Lines out;
    BSS1_format_t *stream = nullptr;
    BSS1_NewFormat(&stream, &out, collect_lines, 0, 0);
    const uint32_t s = WXRRA_ParseString(state(), stream, setting.data(), setting.size());
    BSS1_EndFormat(stream);
    if (status != nullptr) *status = s;
    std::string text;
    for (const std::string &l : out.lines)
        text += l + "\n";
    return text;
}

// A copy of one filter that stays usable when the lock is released. A specification the filter
// does not have reads "-", which keeps it apart from an empty text.
struct FilterView {
    std::string unit, entry, level, component;
    uint32_t trace_class;
    uint32_t identifier;
    bool operator==(const FilterView &) const = default;
};

std::vector<FilterView> filters() {
    std::vector<FilterView> all;
    WXRRA_cvt_t *cvt = state();
    // Held for the whole walk, so that the ring cannot change under it. The order of the ring is
    // kept, and SettingGrammar relies on it when it expects the heavier filter first.
    WXRSS_LockGuard guard(cvt->lock);
    WXRSS_RingForEach<WXRRA_fdb_t>(&cvt->filters, [&](WXRRA_fdb_t *f) {
        auto text = [](const WXRRA_spe_t *s) {
            return s == nullptr ? std::string("-") : std::string(s->text, s->length);
        };
        all.push_back({text(f->unit), text(f->entry), text(f->level), text(f->component),
                       f->trace_class, f->identifier});
    });
    return all;
}

TEST_F(Classes, SettingGrammar) {
    uint32_t status = 1;
    // ERROR stands outside the groups and becomes the default class; each group makes a filter of
    // its own. The classes of filters are completed as well: FLOW is stored as 0xFFFFFE40.
    EXPECT_EQ(apply("ERROR (unit=wxrss FLOW) (entry=CSV1_ level=1.1 ALL)", &status), "");
    EXPECT_EQ(status, STC1_Success);
    uint32_t now = 0;
    RAS1_QueryClass(&now);
    EXPECT_EQ(now, 0xFFFFFE80u);
    const std::vector<FilterView> made = filters();
    ASSERT_EQ(made.size(), 2u);
    // Heavier first: entry=CSV1_ (5 x 5) and level=1.1 (3 x 4) weigh 37.
    EXPECT_EQ(made[0].entry, "CSV1_");
    EXPECT_EQ(made[0].level, "1.1");
    EXPECT_EQ(made[0].trace_class, 0xFFFFFFFFu);
    EXPECT_EQ(made[1].unit, "wxrss");
    EXPECT_EQ(made[1].trace_class, 0xFFFFFE40u);

    // Trace points follow the setting.
    Point &csv = *new Point("wxrcs1l", "1.1.3", "*", RAS1_KERNEL, "CSV1_Load", RAS1_PUBLIC);
    Point &env = *new Point("wxrssge", "1.1", "BSS1", RAS1_LIBRARY, "BSS1_GetEnv", RAS1_PUBLIC);
    Point &other = *new Point("wxrother", "2.0", "*", RAS1_LIBRARY, "Other", RAS1_PUBLIC);
    // CSV1_ and 1.1 match as beginnings of CSV1_Load and 1.1.3.
    EXPECT_EQ(csv.flags(), 0xFFFFFFFFu);
    // The class of a filter replaces the default: FLOW is on here and ERROR is off. The level 1.1
    // fits this unit too, but the other filter also asks for an entry that begins with CSV1_, and
    // all its specifications have to match.
    EXPECT_EQ(env.flags(), 0xFFFFFF40u);
    EXPECT_EQ(other.flags(), 0xFFFFFF80u);
}

TEST_F(Classes, SettingMessagesAndEdges) {
    uint32_t status = 0;
    uint32_t now = 0;
    // Unknown words are reported and skipped; only unknown words change nothing.
    RAS1_SetClass(nullptr, RAS1_FLOW);
    EXPECT_EQ(apply("bogus pr", &status),
              "RAS1 class not recognized: bogus\nRAS1 class not recognized: pr\n");
    EXPECT_EQ(status, STC1_Success);
    RAS1_QueryClass(&now);
    EXPECT_EQ(now, 0xFFFFFE40u);
    // NONE alone sets 0.
    EXPECT_EQ(apply("NONE"), "");
    RAS1_QueryClass(&now);
    EXPECT_EQ(now, 0u);
    // ANY alone is stored as every bit.
    EXPECT_EQ(apply("any"), "");
    RAS1_QueryClass(&now);
    EXPECT_EQ(now, 0xFFFFFFFFu);
    RAS1_SetClass(nullptr, 0);

    // A group inside a group is malformed; what came before stays applied.
    EXPECT_EQ(apply("(unit=a FLOW) (unit=b (ERROR))", &status),
              "Argument list not allowed: \"(ERROR)\"\n");
    // The first group was complete before the malformed one was reached, so its filter exists
    // despite the error status; nothing of unit=b is kept.
    EXPECT_EQ(status, STC1_BadArgument);
    ASSERT_EQ(filters().size(), 1u);
    EXPECT_EQ(filters()[0].unit, "a");
    // A value that is a list is malformed.
    EXPECT_EQ(apply("(unit=(a b) FLOW)", &status), "RAS1 unit= takes one value\n");
    EXPECT_EQ(status, STC1_BadArgument);
    // Parentheses that do not close build no argument list.
    EXPECT_EQ(apply("(FLOW", &status), "");
    EXPECT_EQ(status, STC1_SystemError);
    // Keywords abbreviate; an ambiguous or unknown keyword is malformed.
    EXPECT_EQ(apply("(un=zz ERROR)", &status), "");
    EXPECT_EQ(status, STC1_Success);
    EXPECT_EQ(apply("(xx=zz ERROR)", &status), "Unrecognized keyword argument: \"xx=zz\"\n");
    EXPECT_EQ(status, STC1_BadArgument);
    // Specifications without a class wait for the next group, and
    // top-level specifications join the next group too.
    reset_classes();
    // p and q wait until FLOW completes them into one filter. They are used up by then, so the
    // group of STATE makes no second filter and leaves the class of the first alone.
    EXPECT_EQ(apply("unit=p (entry=q) (FLOW) (STATE)"), "");
    ASSERT_EQ(filters().size(), 1u);
    EXPECT_EQ(filters()[0].unit, "p");
    EXPECT_EQ(filters()[0].entry, "q");
    EXPECT_EQ(filters()[0].trace_class, 0xFFFFFE40u);
    // An empty value adds nothing; a group of ANY alone removes its filter.
    EXPECT_EQ(apply("(unit=p entry=q comp=\"\" any)"), "");
    EXPECT_TRUE(filters().empty());
}

TEST_F(Classes, GroupsHoldAtMostSevenSpecifications) {
    uint32_t status = 0;
    // Specifications are counted as written, before a later one replaces an earlier one of its
    // type: four units and three entries make seven, although only unit=d and one entry can
    // remain.
    EXPECT_EQ(apply("(unit=a unit=b unit=c unit=d entry=e entry=f entry=g FLOW)", &status), "");
    EXPECT_EQ(status, STC1_Success);
    ASSERT_EQ(filters().size(), 1u);
    EXPECT_EQ(filters()[0].unit, "d"); // the last of a type wins
    reset_classes();
    EXPECT_EQ(apply("(unit=a unit=b unit=c unit=d entry=e entry=f entry=g level=h FLOW) "
                    "(unit=x ERROR)",
                    &status),
              "RAS1 filter ignored: more than 7 specifications\n");
    // Dropping the oversized group is not an error: the status stays STC1_Success and the group
    // after it is applied.
    EXPECT_EQ(status, STC1_Success);
    ASSERT_EQ(filters().size(), 1u);
    EXPECT_EQ(filters()[0].unit, "x");
}

// The level of a unit is a dotted number: level=1.1 is one value.
TEST_F(Classes, DottedLevelsScanAsOneValue) {
    EXPECT_EQ(apply("(level=1.1 comp=bss1 FLOW)"), "");
    ASSERT_EQ(filters().size(), 1u);
    EXPECT_EQ(filters()[0].level, "1.1");
    Point &match = *new Point("wxrtlva", "1.1.4", "BSS1", 0, "f", RAS1_PUBLIC);
    Point &other = *new Point("wxrtlvb", "1.2", "BSS1", 0, "f", RAS1_PUBLIC);
    // The level matches as a beginning (1.1 of 1.1.4, but not of 1.2) and the component without
    // regard to case. With default class 0, the unit that misses the filter gets no flags at all.
    EXPECT_EQ(match.flags(), 0xFFFFFE40u | RAS1_ANY);
    EXPECT_EQ(other.flags(), 0u);
}

} // namespace

namespace {

// Without memory a setting applies partly or not at all, and says so; it
// never leaves a half-made filter behind.
TEST_F(Classes, SettingsWithoutMemory) {
    const std::string setting = "ERROR (unit=wxrtnom FLOW) (entry=Fn level=1 DETAIL)";
    // The lambda judges the outcome of one run. A failure must carry one of three statuses; a
    // success must have set the default class, but may have made fewer than the two filters.
    const int64_t n = wxr_test::ForEachAllocationFailure([&](int64_t) {
        reset_classes();
        const uint32_t status = RAS1_InterpretString(setting.data(), setting.size());
        if (status != STC1_Success)
            return status == STC1_Shortage || status == STC1_BadArgument ||
                   status == STC1_SystemError;
        bool classed = false;
        return filter_count(&classed) <= 2 && classed;
    });
    EXPECT_GE(n, 3);
    // Each run resets before it applies the setting, not after, so these are the filters of the
    // last run, which made both.
    EXPECT_EQ(filters().size(), 2u);
}

// Runs in a child process, which keeps the failing allocator and the registrations away from the
// other tests. The statuses come back as printed text.
TEST(Registrations, NoMemory) {
    const wxr_test::ChildResult r = wxr_test::RunInChild([] {
        uint32_t made = 0;
        RAS1_QueryClass(&made); // the trace state exists before the failures
        auto env = [](void *, BSS1_format_t *) {};
        auto exit = [](uint32_t, void **, RAS1_notification_t *) {};
        auto store = [](void *, const char *, uint64_t, RAS1_entry_t *, int32_t) -> uint32_t {
            return STC1_Success;
        };
        // Armed anew before each registration, so that every one of the three meets a failure of
        // its own.
        wxr_test::FailAllocation(0);
        std::printf("%u ", RAS1_RegisterEnvironment(nullptr, env));
        wxr_test::FailAllocation(0);
        std::printf("%u ", RAS1_RegisterExit(nullptr, exit));
        wxr_test::FailAllocation(0);
        std::printf("%u ", RAS1_RegisterStore("s", 1, nullptr, store, 0));
        // Memory works again for the query, so its status tells that store "s" was never
        // registered, not that memory was short.
        wxr_test::Disarm();
        uint32_t cls = 0;
        std::printf("%u\n", RAS1_QueryStoreClass("s", 1, &cls));
    });
    EXPECT_EQ(r.output, "7 7 7 5\n");
}

} // namespace
