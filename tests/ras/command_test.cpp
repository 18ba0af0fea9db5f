// SPDX-License-Identifier: Apache-2.0
// The ras1 command through a console: its registration and usage, each
// subcommand's output with the default class after it, filters listed from
// the least specific, units newest first, build records, the capture ring,
// and arguments where none are taken.
#include "support.h"

#include "console.h"
#include "crf1.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace ras_test;

// The tests below find this unit by its name, level and component, and the units test also by
// __DATE__ and __TIME__, which are the same throughout one compilation. A change here must be
// repeated in the expected texts.
RAS1_UNIT("wxrtcmd", "1.0", "TEST", RAS1_APPLICATION, nullptr);

namespace {

struct Answer {
    uint32_t status;
    std::string text;
};

// Every test gets a console of its own on cleared classes. Going through the console covers the
// scanning of the line and the choice of the subcommand as well as the output.
class Ras1Command : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        RAS1_ENTRY(e, "settle", 0);
        settle(&e);
    }
    void SetUp() override {
        reset_classes();
        console_.emplace();
        // Stops the test before its body runs: run() uses the console without checking it.
        ASSERT_EQ(console_->created(), CRF1_Success);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the console goes first, then the classes and filters.
        console_.reset();
        reset_classes();
    }

    Answer run(const std::string &line) {
        Answer a;
        a.text = console_->Run(line, &a.status);
        return a;
    }

    // Optional, so that SetUp can build it after the classes are reset and TearDown can destroy it
    // before they are reset again.
    std::optional<wxr_test::Console> console_;
};

// What every subcommand that was recognised ends with while the default class is 0: a blank line,
// then the label with its trailing blank and no names.
const std::string no_class = "\nDefault trace class(es): \n";

TEST_F(Ras1Command, IsListedAndShowsItsSubcommands) {
    EXPECT_NE(run("?").text.find("            ras1: Manage RAS1 (Reliability, Availablity, "
                                 "Servicability)\n"),
              std::string::npos);
    // The usage lists the subcommands that have a description, newest first.
    const Answer a = run("ras1");
    // The missing subcommand is reported first and the usage follows, without a default class
    // line. dumpcvt works, as a test below shows, but does not appear in the list.
    EXPECT_EQ(a.status, LEX1_PositionalNeeded);
    EXPECT_EQ(a.text, "Positional argument required\n"
                      "\nusage: ras1 <subcommand> ...\n"
                      "   or: ras1 (<subcommand> ...) (<subcommand> ...) ...\n\n"
                      "subcommand list:\n\n"
                      "               units: List registered compilation units\n"
                      "               vzbld: Show link unit build information\n"
                      "                 set: Control traces and filters\n"
                      "                list: List active filters\n"
                      "                 log: Display log capture buffer\n");
}

TEST_F(Ras1Command, SetAppliesAndEveryAnswerEndsWithTheDefaultClass) {
    EXPECT_EQ(run("ras1 list").text, no_class);
    const Answer a = run("ras1 set ERROR");
    EXPECT_EQ(a.status, STC1_Success);
    // The class is shown after completion, so ERROR brings both kind names with it. The command
    // joins names with '+', where RAS1_QueryClassName puts blanks.
    EXPECT_EQ(a.text, "OK\n\nDefault trace class(es): EVERYENTRY+EVERYUNIT+ERROR\n");
    uint32_t c = 0;
    RAS1_QueryClass(&c);
    EXPECT_EQ(c, 0xFFFFFE80u);
    EXPECT_EQ(run("ras1 set ALL").text, "OK\n\nDefault trace class(es): ALL\n");
    EXPECT_EQ(run("ras1 set NONE").text, "OK\n" + no_class);
    // Two subcommands on one line, each with its own default class line.
    EXPECT_EQ(run("ras1 (set FLOW) (list)").text,
              "OK\n\nDefault trace class(es): EVERYENTRY+EVERYUNIT+FLOW\n"
              "\nDefault trace class(es): EVERYENTRY+EVERYUNIT+FLOW\n");
}

// The output runs opposite to the ring of filters, which starts with the heaviest. Within a line
// the fields have a fixed order: comp=test was written before unit=wxrt but is printed after it.
TEST_F(Ras1Command, ListShowsFiltersLeastSpecificFirst) {
    // (A level holds a '.', which the console's scanner takes for an
    // operator: quoted, it is one word.)
    run("ras1 set (unit=wxrtcmd FLOW) (entry=CSV1_ level=\"1.1\" ALL) (comp=test unit=wxrt "
        "DETAIL)");
    const Answer a = run("ras1 list");
    EXPECT_EQ(a.status, LEX1_Success);
    // The identifiers are the filters' own.
    std::vector<std::string> lines;
    std::string text = a.text;
    // Identifiers are not known beforehand, so the eight upper-case hex digits at the start of a
    // line are replaced by a fixed word for the comparison and checked separately below.
    const std::regex id(R"(^[0-9A-F]{8})");
    for (std::string &l : split_lines(text))
        lines.push_back(std::regex_replace(l, id, "ID"));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ID, Unit=\"wxrtcmd\", Class=EVERYENTRY+EVERYUNIT+FLOW",
                         "ID, Unit=\"wxrt\", Comp=\"test\", Class=EVERYENTRY+EVERYUNIT+DETAIL",
                         "ID, Entry=\"CSV1_\", Level=\"1.1\", Class=ALL",
                         "",
                         "Default trace class(es): ",
                     }));
    // Each identifier is one of the filters.
    std::vector<uint32_t> ids;
    // The closing lines do not get in: "Default" starts with a hex digit, but its second letter is
    // lower case and fails the pattern.
    for (const std::string &l : split_lines(a.text))
        if (std::regex_search(l, id)) ids.push_back(std::stoul(l.substr(0, 8), nullptr, 16));
    ASSERT_EQ(ids.size(), 3u);
    for (uint32_t i : ids) {
        uint32_t c = 0;
        EXPECT_EQ(RAS1_QueryFilter(i, &c), STC1_Success) << i;
    }
}

// RAS1_Sync registers the units and nothing here takes them out again, so the units and their
// entries are static and outlive the test. The name "Dir/WXRTUNA  " is 13 characters with its two
// blanks and is listed as wxrtuna, without directory, blanks or capitals.
TEST_F(Ras1Command, UnitsNewestFirstWithLowerCasedNames) {
    static uint32_t init = 1;
    static RAS1_unit_t older = {RAS1_UNIT_VERSION,
                                0,
                                "Dir/WXRTUNA  ",
                                13,
                                "Jan  1 2000",
                                11,
                                "01:02:03",
                                8,
                                "2.0",
                                3,
                                "TEST",
                                4,
                                0,
                                0,
                                nullptr};
    static RAS1_unit_t newer = {RAS1_UNIT_VERSION,
                                0,
                                "WxrtUnB",
                                7,
                                "Feb  2 2001",
                                11,
                                "04:05:06",
                                8,
                                "3.1",
                                3,
                                "*",
                                1,
                                0,
                                0,
                                nullptr};
    static RAS1_entry_t a = {&older, "fa", 2, 1, &init, RAS1_PUBLIC, 0, 0, {}};
    static RAS1_entry_t b = {&newer, "fb", 2, 1, &init, RAS1_PUBLIC, 0, 0, {}};
    // The order of these two calls decides the order of the list. No other unit registers between
    // them, so the two rows must be neighbours.
    RAS1_Sync(&a);
    RAS1_Sync(&b);
    const std::vector<std::string> lines = split_lines(run("ras1 units").text);
    ASSERT_GE(lines.size(), 4u);
    // The newer before the older (the console's own units, registered by
    // this very line, come first).
    const auto newest =
        std::find(lines.begin(), lines.end(), "wxrtunb, 400, Feb  2 2001, 04:05:06, 3.1, *");
    ASSERT_NE(newest, lines.end());
    EXPECT_EQ(*(newest + 1), "wxrtuna, 400, Jan  1 2000, 01:02:03, 2.0, TEST");
    // Every unit once; the answer ends with the default class.
    std::vector<std::string> units(lines.begin(), lines.end() - 2);
    // std::unique finds only neighbouring duplicates, hence the sort. It returns the end when no
    // row occurs twice; the blank line and the default class line were left out above.
    std::sort(units.begin(), units.end());
    EXPECT_EQ(std::unique(units.begin(), units.end()), units.end());
    EXPECT_NE(std::find(units.begin(), units.end(),
                        "wxrtcmd, 400, " __DATE__ ", " __TIME__ ", 1.0, TEST"),
              units.end());
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "Default trace class(es): ");
}

// The position of a value selects its label: index 0 is the build date, 4 the target directory
// qualifier, 17 the driver name. Index 15, "comp", goes into the heading of the block instead.
// Empty values, such as index 3, print no line.
const char *const build_info[] = {
    "Mar  9 2007", "18:05:40", "gen.c", "", "tgt",  "",     "builder", "5.1", "",     "Linux",
    "m1",          "",         "",      "", "seq7", "comp", "serial9", "drv", nullptr};
const char *const build_comments[] = {"first note", "second note", nullptr};
// The counts, 18 values and 2 comments, leave out the null pointer that ends each array.
const BSS1_build_info_t build_record = {18, 2, build_info, build_comments};
// Hands out the address of a constant that lives as long as the program, so the caller has nothing
// to free.
void build_hook(const BSS1_build_info_t **record) {
    *record = &build_record;
}

TEST_F(Ras1Command, VzbldShowsEveryBuildRecord) {
    static uint32_t init = 1;
    static RAS1_unit_t unit = {RAS1_UNIT_VERSION,
                               0,
                               "wxrtbld",
                               7,
                               "Jan  1 2000",
                               11,
                               "00:00:00",
                               8,
                               "1.0",
                               3,
                               "TEST",
                               4,
                               0,
                               0,
                               build_hook};
    static RAS1_entry_t e = {&unit, "fn", 2, 1, &init, RAS1_PUBLIC, 0, 0, {}};
    // Registers the unit, and with it the hook through which the command reaches the record.
    RAS1_Sync(&e);
    const std::string text = run("ras1 vzbld").text;
    const std::string block = "\nComponent code: comp\n"
                              "      Values ...\n"
                              "                      build date: Mar  9 2007\n"
                              "                      build time: 18:05:40\n"
                              "              generated filename: gen.c\n"
                              "      target directory qualifier: tgt\n"
                              "                       user name: builder\n"
                              "                    host release: 5.1\n"
                              "                       host type: Linux\n"
                              "                    machine name: m1\n"
                              "           build sequence number: seq7\n"
                              "             build serial number: serial9\n"
                              "                     driver name: drv\n"
                              "\n    Comments ...\n"
                              "                               1: first note\n"
                              "                               2: second note\n";
    // Newest first: this record comes before the library's own.
    EXPECT_EQ(text.find(block), 0u) << text;
    // The first and the last heading are at different places, so at least one more record is shown
    // besides this one.
    EXPECT_NE(text.find("\nComponent code: "), text.rfind("\nComponent code: "));
    EXPECT_EQ(text.substr(text.size() - no_class.size()), no_class);
}

// The message goes out while a log file is in place, and the command runs after that object is
// gone: the text must come from the capture ring. The ring may hold older lines, so the record is
// looked for at the end, third from last, before the blank line and the default class.
TEST_F(Ras1Command, LogShowsTheCaptureRing) {
    RAS1_ENTRY(e, "capture_fn", RAS1_PUBLIC);
    {
        LogFile log;
        RAS1_Printf(&e, 3, "one line\n");
    }
    const std::vector<std::string> lines = split_lines(run("ras1 log").text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(after_header(lines[lines.size() - 3]), "wxrtcmd,3,\"capture_fn\") one line");
    EXPECT_EQ(lines[lines.size() - 2], "");
}

// The bytes of the state differ from run to run, so only the shape of the dump is checked: several
// lines, blanks between columns, and the usual ending.
TEST_F(Ras1Command, DumpcvtDumpsTheState) {
    const std::vector<std::string> lines = split_lines(run("ras1 dumpcvt").text);
    ASSERT_GT(lines.size(), 4u);
    // Hex dump lines (with a line for repeated ones), then the default class.
    EXPECT_NE(lines[0].find("   "), std::string::npos) << lines[0];
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "Default trace class(es): ");
}

TEST_F(Ras1Command, ArgumentsWhereNoneAreTakenDoNothing) {
    // With a filter in place, a list that ran in spite of the extra argument would show it, and
    // the exact comparison below would fail.
    RAS1_InterpretString("(unit=wxrtcmd FLOW)", 19);
    const Answer a = run("ras1 list extra");
    EXPECT_EQ(a.status, LEX1_PositionalBeyond);
    EXPECT_EQ(a.text, "Positional argument not allowed: \"extra\"\n" + no_class);
    EXPECT_EQ(run("ras1 units x=1").text, "Keyword argument not allowed: \"x=1\"\n" + no_class);
    // A subcommand is named in full.
    EXPECT_EQ(run("ras1 uni").text, "subcommand uni not recognized\n");
}

} // namespace
