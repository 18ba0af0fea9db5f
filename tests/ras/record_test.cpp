// SPDX-License-Identifier: Apache-2.0
// Records: the header layout, events, continuation lines, long lines, dumps,
// the record clock, suspension, the capture ring, stores, environment
// functions, exits and records that cannot get their storage.
#include "support.h"
#include "failalloc.h"
#include "child.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace ras_test;

// The tests write trace records and compare the log with exact header and text expectations.
// Records on the shared fixture mostly go through one entry, which is settled once, and a LogFile
// collects the lines; regular expressions split each header into its parts. Registrations of
// environment functions, exits and stores are made in a child process, whose printed output the
// parent checks, so that they do not stay in this process for later tests. The unit path given
// here shows in headers as "wxrtrec": no directory, and lower case.
RAS1_UNIT("src/WXRTREC", "1.1", "TEST", RAS1_APPLICATION, nullptr);

namespace {

// Synchronised once, so that its unit is registered and shows its name.
RAS1_entry_t *entry() {
    // The address of e is returned and used by many tests, so what this macro declares has to
    // outlive the call.
    RAS1_ENTRY(e, "record_fn", RAS1_PUBLIC);
    RAS1_FLAGS(e);
    return &e;
}

// The entry is settled once for the suite, so its registration does not add lines to a test's log.
// The classes are reset on both sides of a test because some tests change them, and a changed
// class would alter what the next test writes.
class Records : public testing::Test {
  protected:
    static void SetUpTestSuite() { settle(entry()); }
    void SetUp() override { reset_classes(); }
    void TearDown() override { reset_classes(); }
};

// Gives the thread number in the form in which a first line's header shows it, for comparison with
// the third group of first_header().
std::string tid() {
    return hex(BSS1_ThreadID());
}

TEST_F(Records, EventsHaveTheHeaderAndTheirTexts) {
    LogFile log;
    RAS1_entry_t *e = entry();
    RAS1_Event(e, 42, RAS1_EV_ENTRY);
    RAS1_Event(e, 43, RAS1_EV_EXIT_VALUE, 6u);
    RAS1_Event(e, 44, RAS1_EV_EXIT);
    // The count 3 limits the level text: "1.1xyz" has to come out as "1.1". This event writes two
    // lines, so the six valid events, the last at 46, would be miscounted if it were taken as one.
    RAS1_Event(e, 45, RAS1_EV_COMPILED, "Mar  9 2007", "18:05:40", int64_t{3}, "1.1xyz", "BSS1");
    RAS1_Event(e, 46, RAS1_EV_CLASSES, int64_t{4}, int64_t{4}, "FLOW");
    RAS1_Event(e, 47, 7); // not an event: nothing
    const std::vector<std::string> lines = log.lines();
    // Events 42, 43, 44 and 46 give one line each and 45 gives two, which makes six; the unknown
    // code 7 at 47 adds nothing.
    ASSERT_EQ(lines.size(), 6u);
    std::smatch thread;
    ASSERT_TRUE(std::regex_match(lines[0], thread, first_header()));
    EXPECT_EQ(thread[3].str(), tid());
    const std::string where = "wxrtrec,";
    EXPECT_EQ(after_header(lines[0]), where + "42,\"record_fn\") Entry");
    EXPECT_EQ(after_header(lines[1]), where + "43,\"record_fn\") Exit: 0x6");
    EXPECT_EQ(after_header(lines[2]), where + "44,\"record_fn\") Exit");
    EXPECT_EQ(after_header(lines[3]), where + "45,\"record_fn\") Compiled: Mar  9 2007 18:05:40");
    std::smatch first, further;
    ASSERT_TRUE(std::regex_match(lines[3], first, first_header()));
    // A continuation line repeats the time and sequence of the line it belongs to, which is how
    // the two can be matched. It has no thread or unit, so its third group is already the text.
    ASSERT_TRUE(std::regex_match(lines[4], further, further_header()));
    EXPECT_EQ(further[1].str(), first[1].str());
    EXPECT_EQ(further[2].str(), first[2].str());
    EXPECT_EQ(further[3].str(), "     Level=1.1, Comp=BSS1");
    EXPECT_EQ(after_header(lines[5]), where + "46,\"record_fn\") Active RAS1 Classes: FLOW");
}

// Within one time stamp the sequence must rise by exactly one from record to record, and it must
// start again at 0 when the stamp changes. The test holds however many second boundaries the 200
// records cross.
TEST_F(Records, SequenceCountsTheRecordsOfOneSecond) {
    LogFile log;
    for (int i = 0; i < 200; ++i)
        RAS1_Printf(entry(), 1, "r%d\n", i);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 200u);
    std::string time;
    unsigned long sequence = 0;
    for (const std::string &line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, first_header())) << line;
        // The sequence is written in hexadecimal, so base 16 is needed: a record after ...9 shows
        // ...A, where a decimal parse would stop early.
        const unsigned long s = std::stoul(m[2].str(), nullptr, 16);
        if (m[1].str() == time) {
            EXPECT_EQ(s, sequence + 1) << line;
        } else if (!time.empty()) { // the first record may share a second
            // The first record matches neither branch, since time is still empty: records written
            // earlier in the same second may have moved its sequence past 0.
            EXPECT_EQ(s, 0u) << line;
        }
        time = m[1].str();
        sequence = s;
    }
}

TEST_F(Records, FurtherLinesAndLongLines) {
    LogFile log;
    const std::string long_text(300, 'x');
    // The text has no final newline, yet "three" must still end up as a complete line of its own.
    RAS1_Printf(entry(), 9, "one\ntwo\n%s\nthree", long_text.c_str());
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(after_header(lines[0]), std::string("wxrtrec,9,\"record_fn\") one"));
    std::smatch first;
    ASSERT_TRUE(std::regex_match(lines[0], first, first_header()));
    const std::string further = "+" + first[1].str() + "." + first[2].str() + " ";
    EXPECT_EQ(lines[1], further + "two");
    EXPECT_EQ(lines[2], further + long_text); // one physical line, one header
    EXPECT_EQ(lines[3], further + "three");

    // The ring holds each segment with its header, at most 127 bytes.
    const std::vector<std::string> ring = captured_lines();
    // The ring may hold older records, so the last six entries are compared: "one", "two", three
    // pieces of the long line, and "three".
    ASSERT_GE(ring.size(), 6u);
    const std::vector<std::string> last(ring.end() - 6, ring.end());
    EXPECT_EQ(last[0], lines[0]);
    EXPECT_EQ(last[1], lines[1]);
    // The header takes its share of the 127 bytes, and what remains is the text in a segment. With
    // a header of 16 bytes, for example, room would be 111 and the 300 characters would split into
    // 111, 111 and 78.
    const size_t room = 127 - further.size();
    EXPECT_EQ(last[2], further + long_text.substr(0, room));
    EXPECT_EQ(last[3], further + long_text.substr(room, room));
    EXPECT_EQ(last[4], further + long_text.substr(2 * room));
    EXPECT_EQ(last[5], lines[3]);
}

TEST_F(Records, DumpFoldsLikeTheHexDump) {
    // The first 64 bytes are equal zeros and the last 16 differ, so the dump has repeated rows to
    // fold and a distinct row after them.
    unsigned char data[80] = {};
    std::memcpy(data + 64, "0123456789abcdef", 16);
    // The record's text is the dump call's own output.
    std::string expected;
    BSS1_format_t *peer = nullptr;
    // The callback may be called with a null text, which must not reach append.
    BSS1_BeginFormat(&peer, &expected, [](void *a, const char *t, uint64_t n) -> uint32_t {
        if (t != nullptr) static_cast<std::string *>(a)->append(t, n);
        return STC1_Success;
    });
    // This is the text a dump record puts before the caller's label: the address and the size, 80
    // showing as 50 in hexadecimal. Both dumps have to use the same buffer, because its address is
    // part of the compared text.
    BSS1_PrintFormat(peer, "<0x%p,0x%lX> label %d\n", static_cast<void *>(data), uint64_t{80}, 5);
    BSS1_Dump(peer, data, sizeof data);
    BSS1_EndFormat(peer);
    const std::vector<std::string> want = split_lines(expected);

    LogFile log;
    RAS1_Dump(entry(), 12, data, sizeof data, "label %d\n", 5);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), want.size());
    ASSERT_GE(lines.size(), 4u); // the text, a line, the folding notice, a line
    EXPECT_EQ(after_header(lines[0]), "wxrtrec,12,\"record_fn\") " + want[0]);
    // Only the first line has a full header. The dump rows and the folding notice are continuation
    // lines, so their text is compared without the prefix.
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, further_header())) << lines[i];
        EXPECT_EQ(m[3].str(), want[i]);
    }
}

TEST_F(Records, SuspensionIsCounted) {
    LogFile log;
    RAS1_ENTRY(e, "suspended_fn", RAS1_PUBLIC);
    ASSERT_EQ(RAS1_SetClass(nullptr, RAS1_ERROR), STC1_Warning);
    EXPECT_NE(RAS1_FLAGS(e), 0u);
    // Suspensions nest: two suspends and one resume leave the count at 1, so the flags stay 0 and
    // Printf is refused. The second resume brings the count to 0 and tracing returns. None of
    // these events writes a line itself, which the single line expected at the end confirms.
    RAS1_Event(&e, 1, RAS1_EV_SUSPEND);
    RAS1_Event(&e, 1, RAS1_EV_SUSPEND);
    RAS1_Event(&e, 1, RAS1_EV_RESUME);
    EXPECT_EQ(RAS1_FLAGS(e), 0u);
    EXPECT_EQ(RAS1_Printf(&e, 1, "not written\n"), STC1_SystemError);
    RAS1_ENTRY(late, "late_fn", RAS1_PUBLIC);
    EXPECT_EQ(RAS1_FLAGS(late), 0u);
    EXPECT_EQ(late.sync, &RAS1__INIT_); // not registered while suspended
    RAS1_Event(&e, 1, RAS1_EV_RESUME);
    EXPECT_NE(RAS1_FLAGS(e), 0u);
    EXPECT_EQ(RAS1_Printf(&e, 1, "written\n"), STC1_Success);
    // Read after the count has reached 0 and before the surplus resume, so that the comparison
    // shows the effect of that one call alone.
    const uint32_t counter = state()->sda->counter;
    RAS1_Event(&e, 1, RAS1_EV_RESUME); // at count 0: nothing changes
    EXPECT_EQ(state()->sda->counter, counter);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(after_header(lines[0]), std::string("wxrtrec,1,\"suspended_fn\") written"));
}

TEST_F(Records, TraceWritesNothing) {
    LogFile log;
    EXPECT_EQ(RAS1_Trace(1, 2, 3, 4, 5), STC1_SystemError);
    EXPECT_EQ(log.text(), "");
}

// A record that cannot get its storage is not written at all, and the next
// one is whole.
TEST_F(Records, NoMemoryLosesTheWholeRecord) {
    LogFile log;
    RAS1_entry_t *e = entry();
    RAS1_Printf(e, 6, "before\n"); // the file's own buffer is made now
    size_t records = 0, shortages = 0;
    // The body runs with one allocation after another made to fail, and a last time with none
    // failing. If a record needs two allocations, runs one and two return STC1_Shortage and run
    // three succeeds, hence shortages equal to allocations and exactly one record. A status other
    // than these two makes the body return false.
    const int64_t allocations = wxr_test::ForEachAllocationFailure([&](int64_t) {
        // Without recycled control blocks, a record's first allocation is
        // its control block.
        WXRRA_rcb_t *blocks;
        {
            // The list is detached under the lock and freed after the guard has gone, so the lock
            // is not held while freeing. This is repeated in each run because an earlier run may
            // have left blocks for reuse, and a reused block would hide an allocation.
            WXRRA_cvt_t *cvt = state();
            WXRSS_LockGuard guard(cvt->lock);
            blocks = cvt->free_rcbs;
            cvt->free_rcbs = nullptr;
        }
        WXRSS_FreeList(blocks);
        std::free(WXRRA_TakeSpareBlock());
        const uint32_t status = RAS1_Printf(e, 7, "a %s\nb\n", "whole");
        records += status == STC1_Success;
        shortages += status == STC1_Shortage;
        return status == STC1_Success || status == STC1_Shortage;
    });
    EXPECT_GE(allocations, 2); // the control block and the stream
    EXPECT_EQ(shortages, static_cast<size_t>(allocations));
    EXPECT_EQ(records, 1u);
    const std::vector<std::string> lines = log.lines();
    // One line is "before" and two come from the single successful run. A failed run that left
    // even its first line behind would raise the count.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(after_header(lines[1]), std::string("wxrtrec,7,\"record_fn\") a whole"));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[2], m, further_header()));
    EXPECT_EQ(m[3].str(), "b");
}

TEST(RecordsInChild, EnvironmentFunctionsStoresAndExits) {
    // Read before the child starts, since it tells whether the child's first record still has the
    // banner to write, which changes the number of store calls expected below.
    const bool banner_pending = !state()->banner_claimed;
    const wxr_test::ChildResult r = wxr_test::RunInChild([] {
        // The context 7 is printed through this function as "ctx=7:", which must then appear in
        // the header ahead of the unit name.
        RAS1_RegisterEnvironment(reinterpret_cast<void *>(7), [](void *a, BSS1_format_t *s) {
            BSS1_PrintFormat(s, "ctx=%d:", static_cast<int32_t>(reinterpret_cast<intptr_t>(a)));
        });
        struct note_t {
            uint32_t changes = 0;
            uint64_t size = 0;
            uint64_t count = 0;
        };
        // Static, because the exit function below has no captures and could not reach a local
        // vector.
        static std::vector<note_t> notes;
        RAS1_RegisterExit(nullptr, [](uint32_t changes, void **, RAS1_notification_t *n) {
            notes.push_back({changes, n->size, n->count});
        });
        std::printf("start\n");
        // A unit of its own, registered here for the first time.
        static uint32_t init = 1;
        static RAS1_unit_t unit = RAS1__CUB_;
        // The copied unit may already be marked as registered by this process; clearing the mark
        // makes the child register it anew.
        unit.registered = 0;
        static RAS1_entry_t first = {&unit, "first_fn", 8, 1, &init, RAS1_PUBLIC, 0, 0, {}};
        static RAS1_entry_t second = {&unit, "second_fn", 9, 2, &init, RAS1_PRIVATE, 0, 0, {}};
        // The first use registers unit and entry together and reports 3; the second entry finds
        // its unit registered and reports 2. The filter call then reports 4, with a count of 1 for
        // its one specification.
        RAS1_FLAGS(first);
        RAS1_FLAGS(second);
        const RAS1_filter_spec_t spec = {"wxrtrec", 7, RAS1_SPEC_UNIT};
        RAS1_NewFilter(nullptr, RAS1_FLOW, &spec, 1, 0, 0);
        for (const note_t &n : notes)
            std::printf("exit %u %u %u\n", n.changes, static_cast<unsigned>(n.size),
                        static_cast<unsigned>(n.count));

        // A log that takes nothing hands the record to the store.
        static std::string stored;
        const RAS1_store_function_t keep = [](void *, const char *text, uint64_t length,
                                              RAS1_entry_t *e, int32_t flags) -> uint32_t {
            stored.assign(text, length);
            std::printf("store %s %d\n", e->name, flags);
            return STC1_Success;
        };
        RAS1_RegisterStore("log", 3, nullptr, keep, RAS1_ERROR);
        // The same name in other letter case counts as a duplicate and is refused with status 4.
        std::printf("duplicate %u\n", RAS1_RegisterStore("LOG", 3, nullptr, keep, 0));
        WXRRA_cvt_t *cvt = state();
        (void)cvt;
        // A descriptor opened for reading refuses writes, which makes the log fail without
        // touching the real output. The saved descriptor and its ownership are put back before the
        // next record, which must reach the log again and not the store.
        const int read_only = open("/dev/null", O_RDONLY);
        int saved = -1;
        bool owned = false;
        ras_test::set_output(read_only, false, &saved, &owned);
        RAS1_Printf(&first, 1, "to the store\n");
        ras_test::set_output(saved, owned);
        // The stored text brings its own newline. Each store call replaces the text, so after a
        // banner it is the record that remains here.
        std::printf("stored %s", stored.c_str());
        RAS1_Printf(&first, 1, "to the log\n");
    });
    const std::vector<std::string> lines = split_lines(r.output);
    std::vector<std::string> exits, rest;
    // Exit lines are set apart so that the rest has a fixed shape after "start": the duplicate
    // status, one or two store lines, the stored text and the log line.
    for (const std::string &l : lines)
        (l.rfind("exit ", 0) == 0 ? exits : rest).push_back(l);
    EXPECT_EQ(exits, (std::vector<std::string>{"exit 3 40 0", "exit 2 40 0", "exit 4 40 1"}));
    const auto start = std::find(rest.begin(), rest.end(), "start");
    ASSERT_NE(start, rest.end());
    const std::vector<std::string> tail(start + 1, rest.end());
    // The first record of the process goes to the store twice: its banner
    // (flushed on its own), then the record.
    const size_t stores = banner_pending ? 2 : 1;
    ASSERT_EQ(tail.size(), 3u + stores) << r.output;
    EXPECT_EQ(tail[0], "duplicate 4");
    for (size_t i = 1; i <= stores; ++i)
        EXPECT_EQ(tail[i], "store first_fn 4");
    EXPECT_EQ(after_header(tail[stores + 1].substr(std::strlen("stored "))),
              std::string("ctx=7:wxrtrec,1,\"first_fn\") to the store"));
    EXPECT_EQ(after_header(tail[stores + 2]),
              std::string("ctx=7:wxrtrec,1,\"first_fn\") to the log"));
}

// A weight is the number of bits in the completed class, times 256 if RAS1_ANY is set, which is
// not counted itself. RAS1_ERROR completes to FFFFFE80, which has 24 bits; adding RAS1_FLOW gives
// 25, and RAS1_ANY gives 24 * 256 = 6144. Class 0 weighs the most.
TEST(StoreWeights, CountBitsWithoutAnyAndOrderTheRing) {
    EXPECT_EQ(WXRRA_StoreWeight(WXRRA_Complete(RAS1_ERROR, nullptr)), 24u);
    EXPECT_EQ(WXRRA_StoreWeight(WXRRA_Complete(RAS1_ERROR | RAS1_FLOW, nullptr)), 25u);
    EXPECT_EQ(WXRRA_StoreWeight(WXRRA_Complete(RAS1_ERROR | RAS1_ANY, nullptr)), 24u * 256);
    EXPECT_EQ(WXRRA_StoreWeight(0), UINT64_MAX);

    const wxr_test::ChildResult r = wxr_test::RunInChild([] {
        auto f = [](void *, const char *, uint64_t, RAS1_entry_t *, int32_t) -> uint32_t {
            return STC1_Success;
        };
        // Registered deliberately out of weight order. The ring must list them by rising weight:
        // ERR 24, FLOWERR 25, ERRANY 6144, then ALL. The eleven-character name and the empty one
        // are both refused with 1 and do not appear.
        std::printf("%u ", RAS1_RegisterStore("all", 3, nullptr, f, 0));
        std::printf("%u ", RAS1_RegisterStore("errany", 6, nullptr, f, RAS1_ERROR | RAS1_ANY));
        std::printf("%u ", RAS1_RegisterStore("flowerr", 7, nullptr, f, RAS1_ERROR | RAS1_FLOW));
        std::printf("%u ", RAS1_RegisterStore("err", 3, nullptr, f, RAS1_ERROR));
        std::printf("%u ", RAS1_RegisterStore("toolongname", 11, nullptr, f, RAS1_ERROR));
        std::printf("%u|", RAS1_RegisterStore("", 0, nullptr, f, RAS1_ERROR));
        WXRRA_cvt_t *cvt = state();
        WXRSS_RingForEach<WXRRA_scb_t>(&cvt->stores,
                                       [](WXRRA_scb_t *s) { std::printf("%.8s|", s->name); });
        // Starts at a value that is not the expected class, so the output shows that the query
        // stored its result. "Err" finds ERR whatever the case, and an unknown name returns 5.
        uint32_t cls = 1;
        const uint32_t status = RAS1_QueryStoreClass("Err", 3, &cls);
        std::printf("%u %08X ", status, cls);
        std::printf("%u\n", RAS1_QueryStoreClass("none", 4, &cls));
    });
    EXPECT_EQ(r.output, "0 10 10 10 1 1|ERR     |FLOWERR |ERRANY  |ALL     |0 FFFFFE80 5\n");
}

} // namespace

namespace {

// A caller's build information, read only within its count.
const char *const caller_strings[] = {
    "Feb  2 2024", "01:02:03", nullptr,  "",    "tgt",  "", "", "", "", "", "", "", "", "",
    "seq",         "comp",     "serial", "drv", nullptr};
// The count 18 covers indexes 0 to 17, ending with "drv"; the null pointer after it lies outside
// and must not be read.
const BSS1_build_info_t caller_build = {18, 0, caller_strings, nullptr};
// The same link unit by its texts, in another record.
const BSS1_build_info_t caller_again = {18, 0, caller_strings, nullptr};
// Too short to hold the texts: they read as empty.
const BSS1_build_info_t short_build = {2, 0, caller_strings, nullptr};

// Four units hand over build information, but two notices are expected. unita writes the first;
// unitb has the same record and unitc a different record with equal texts, so both stay silent.
// unitd's count of 2 reaches just the date and time, so its texts differ and it gets a notice with
// the other fields empty.
TEST(BuildNotice, OncePerLinkUnit) {
    const wxr_test::ChildResult r = wxr_test::RunInChild([] {
        RAS1_SetClass(nullptr, RAS1_ERROR);
        auto make = [](const char *name, RAS1_build_hook_t hook) {
            // Unit and entry are left allocated until the child ends, so they stay valid after
            // registration.
            auto *unit = new RAS1_unit_t{RAS1_UNIT_VERSION,
                                         0,
                                         name,
                                         std::strlen(name),
                                         "",
                                         0,
                                         "",
                                         0,
                                         "1",
                                         1,
                                         "C",
                                         1,
                                         0,
                                         0,
                                         hook};
            static uint32_t init = 1;
            return new RAS1_entry_t{unit, "f", 1, 1, &init, 0, 0, 0, {}};
        };
        std::printf("start\n");
        RAS1_Sync(make("unita", [](const BSS1_build_info_t **b) { *b = &caller_build; }));
        RAS1_Sync(make("unitb", [](const BSS1_build_info_t **b) { *b = &caller_build; }));
        RAS1_Sync(make("unitc", [](const BSS1_build_info_t **b) { *b = &caller_again; }));
        RAS1_Sync(make("unitd", [](const BSS1_build_info_t **b) { *b = &short_build; }));
    });
    const std::vector<std::string> lines = split_lines(r.output);
    const auto start = std::find(lines.begin(), lines.end(), "start");
    ASSERT_NE(start, lines.end());
    std::vector<std::string> texts;
    // Headers are stripped because times and sequences vary from run to run; a "+" keeps
    // continuation lines distinguishable from first lines. Lines with neither header are dropped.
    for (auto l = start + 1; l != lines.end(); ++l) {
        std::smatch m;
        if (std::regex_match(*l, m, first_header()))
            texts.push_back(m[4].str());
        else if (std::regex_match(*l, m, further_header()))
            texts.push_back("+" + m[3].str());
    }
    // The banner and the library's own notice come first. The notice is
    // missing when the first trace point of the process (the command
    // registry's, at start-up) ran before the class was set.
    const auto own = std::find(texts.begin(), texts.end(), "+   Component: wxr");
    // The library's notice has the same first line as the callers' notices, so it has to go before
    // the search below. The 4 covers its component, driver, timestamp and target lines.
    if (own != texts.end()) texts.erase(texts.begin(), own + 4);
    const auto first = std::find(texts.begin(), texts.end(), "RAS1,400,\"VZBLD\") ");
    texts.erase(texts.begin(), first);
    // Five lines are expected for each notice. With empty driver, serial and sequence texts, the
    // pattern of "drv/serial.seq" shrinks to "/.".
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "RAS1,400,\"VZBLD\") ", "+   Component: comp", "+      Driver: drv/serial.seq",
                  "+   Timestamp: Feb  2 2024 01:02:03", "+      Target: tgt",
                  "RAS1,400,\"VZBLD\") ", "+   Component: ", "+      Driver: /.",
                  "+   Timestamp: Feb  2 2024 01:02:03", "+      Target: "}));
}

} // namespace
