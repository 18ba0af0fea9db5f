// SPDX-License-Identifier: Apache-2.0
// The log file set: file names and their parts, the setting's
// diagnostics and notices, rotation through the names, the switch and its
// message, files that are not what they should be, and the inventory.
#include "logset.h"

#include "child.h"
#include "failalloc.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <regex>
#include <string>
#include <vector>

using namespace ras_test;

// Drives the log file set through the setting WXR_RAS1_LOG and checks what it leaves behind on
// disk. Most tests follow one path: `at` puts the scratch directory into a setting, `configure`
// applies it, `write_records` or `switch_log` moves the set along, and `set_state`, `record_texts`
// or the inventory's lines are compared with the expected outcome. The set belongs to the process
// and not to a test, so the fixture resets it on both sides of each test. The name functions are
// tested without the set, and the two tests of writes that fail run in child processes, which
// keeps mounts and limits out of this one.
RAS1_UNIT("wxrtlog", "1.0", "TEST", RAS1_APPLICATION, nullptr);

namespace {

class LogSet : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        RAS1_ENTRY(e, "settle", 0);
        settle(&e);
    }
    void SetUp() override { reset_log_set(); }
    void TearDown() override { reset_log_set(); }

    // `text` with each '@' replaced by the scratch directory.
    std::string at(const std::string &text) const {
        std::string out;
        // Replaces '@' wherever it stands, so one table row can hold several paths, and expected
        // messages that quote a path go through the same function.
        for (char c : text)
            out += c == '@' ? dir.path() : std::string(1, c);
        return out;
    }

    // googletest builds a new fixture object for each test, so the directory is not shared between
    // tests. As a member it outlives TearDown: the set is reset before this object is destroyed.
    TempDir dir;
};

mode_t current_umask() {
    // umask can only be read by setting it, so the mask is 022 for a moment and is then put back.
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// The LEX1 lines name the line of the call; the rest is exact.
std::vector<std::string> normalised(std::vector<std::string> lines) {
    // Only the number in the parentheses is replaced: "wxrralc(412): LEX1_Parse(13)" becomes
    // "wxrralc(N): LEX1_Parse(13)", and the LEX1 status stays exact.
    static const std::regex place(R"(wxrralc\(\d+\))");
    for (std::string &l : lines)
        l = std::regex_replace(l, place, "wxrralc(N)");
    return lines;
}

// Writes records of about `bytes` each until `total` bytes were written;
// returns their texts (the part after the header).
std::vector<std::string> write_records(uint64_t total, size_t bytes, const std::string &tag = "r") {
    RAS1_ENTRY(e, "writer", RAS1_PUBLIC);
    std::vector<std::string> texts;
    // `written` advances by the nominal size and not by what reached the file. A total of 1
    // therefore writes exactly one record, and 2600000 with 1000 writes 2600.
    for (uint64_t written = 0; written < total; written += bytes) {
        std::string text = tag + std::to_string(texts.size()) + " ";
        // Allows 60 bytes for the header. With 1000 bytes and the text "r0 " of 3, 937 x's are
        // added and the text is 940 long. The comparison comes first because the subtraction is
        // unsigned and would wrap for a small `bytes`; such a record gets a single x.
        text.append(bytes > text.size() + 60 ? bytes - text.size() - 60 : 1, 'x');
        RAS1_Printf(&e, 1, "%s\n", text.c_str());
        texts.push_back(text);
    }
    return texts;
}

// The texts of the records in a log file's text, in order.
std::vector<std::string> record_texts(const std::string &log) {
    std::vector<std::string> texts;
    for (const std::string &line : split_lines(log)) {
        const std::string rest = after_header(line);
        // The text starts after the first ") " that follows the header. A line without one, such
        // as the empty lines and the stars of the switch message, is left out, so callers can
        // compare the result directly with what `write_records` returned.
        const size_t at = rest.find(") ");
        if (at != std::string::npos) texts.push_back(rest.substr(at + 2));
    }
    return texts;
}

// The directory ends at the last '/', the prefix at the last '-' after it, and the extension
// starts at the last '.' after that. So the dot in "/x.d/file" and the one in "a-b.c-d" start no
// extension, and the hyphen in "dir-x/file" ends no prefix. A backslash is an ordinary character.
// An empty stem, as in "trace_6b2e_12-.log", is what makes a name a pattern for numbers.
TEST(LogNames, PartsOfAName) {
    const struct {
        const char *name, *directory, *prefix, *stem, *extension;
    } cases[] = {
        {"/var/log/agent-trace.log", "/var/log/", "agent-", "trace", ".log"},
        {"a.log", "", "", "a", ".log"},
        {"/x.d/file", "/x.d/", "", "file", ""},
        {"/tmp/trace_6b2e_12-.log", "/tmp/", "trace_6b2e_12-", "", ".log"},
        {"a-b.c-d", "", "a-b.c-", "d", ""},
        {"dir-x/file", "dir-x/", "", "file", ""},
        {"a.b.log", "", "", "a.b", ".log"},
        {"C:\\logs\\a.log", "", "", "C:\\logs\\a", ".log"},
        {"", "", "", "", ""},
    };
    for (const auto &c : cases) {
        const WXRRA_name_parts_t p = WXRRA_SplitFilename(c.name);
        EXPECT_EQ(p.part[WXRRA_RESERVED], "") << c.name;
        EXPECT_EQ(p.part[WXRRA_DIRECTORY], c.directory) << c.name;
        EXPECT_EQ(p.part[WXRRA_PREFIX], c.prefix) << c.name;
        EXPECT_EQ(p.part[WXRRA_STEM], c.stem) << c.name;
        EXPECT_EQ(p.part[WXRRA_EXTENSION], c.extension) << c.name;
    }
}

// A part the template has replaces that part of the name, and a part it lacks is kept. "01" has
// only a stem, so "/var/log/t-.log" becomes "/var/log/t-01.log". "/d/x-.txt" has everything but a
// stem, so only the "a" of "a.log" survives in "/d/x-a.txt". Without a hyphen in the name, the
// number takes the place of the whole stem: "trace.log" with "7" gives "7.log".
TEST(LogNames, MadeFromATemplate) {
    const struct {
        const char *name, *templ, *made;
    } cases[] = {
        {"/var/log/t-.log", "01", "/var/log/t-01.log"},
        {"/var/log/agent-trace.log", "c:/", "c:/agent-trace.log"},
        {"/var/log/agent-trace.log", "filename.log", "/var/log/agent-filename.log"},
        {"/var/log/trace.log", "7", "/var/log/7.log"},
        {"a.log", "", "a.log"},
        {"a.log", "/d/x-.txt", "/d/x-a.txt"},
    };
    for (const auto &c : cases) {
        char out[64];
        // Both lengths are UINT64_MAX here, and the strings are taken up to their terminating
        // null; the calls below pass exact lengths.
        EXPECT_EQ(WXRRA_MakeFilename(out, sizeof out, c.name, UINT64_MAX, c.templ, UINT64_MAX), 0u);
        EXPECT_STREQ(out, c.made) << c.name << " " << c.templ;
    }
    char out[6];
    // The size includes the terminating null: "a.log" needs 6 bytes, so 6 is enough and 5 is not,
    // and "ab.log" would need 7.
    EXPECT_EQ(WXRRA_MakeFilename(out, 6, "a.log", 5, "", 0), 0u);
    EXPECT_STREQ(out, "a.log");
    EXPECT_EQ(WXRRA_MakeFilename(out, 5, "a.log", 5, "", 0), WXRRA_NAME_TOO_LONG);
    EXPECT_EQ(WXRRA_MakeFilename(out, 6, "ab.log", 6, "", 0), WXRRA_NAME_TOO_LONG);
}

// A setting with an error in it is refused as a whole, even if its file names are good. Names must
// number 1 to 16, so the 17 letters a to q are one too many. LIMIT counts units of 1048576 bytes,
// and its bound 17592186044416 is 2^44, the first value whose byte count, 2^64, no longer fits 64
// bits. A sign is no digit, so "-1" is non-numeric and not out of range. Keywords may be
// shortened, so "lim" after "limit" is a duplicate.
TEST_F(LogSet, DiagnosticsApplyNothing) {
    const struct {
        const char *text;
        std::vector<std::string> messages;
    } cases[] = {
        {"(a b c d e f g h i j k l m n o p q)",
         {"WXR_RAS1_LOG;  Filename count out of range: 0 < 17 < 17"}},
        {"()", {"WXR_RAS1_LOG;  Filename count out of range: 0 < 0 < 17"}},
        {"(@/a.log (@/b.log))", {"WXR_RAS1_LOG; Syntax error in filename list"}},
        {"(@/a.log x=y)", {"WXR_RAS1_LOG; Syntax error in filename list"}},
        {"@/a.log limit=x1", {"WXR_RAS1_LOG; LIMIT is  non-numeric: x1"}},
        {"@/a.log limit=17592186044416",
         {"WXR_RAS1_LOG; LIMIT out of range: 0 <= 17592186044416 < 17592186044416"}},
        {"@/a.log limit=99999999999999999999999",
         {"WXR_RAS1_LOG; LIMIT out of range: 0 <= 99999999999999999999999 < 17592186044416"}},
        {"@/a.log maxfiles=many", {"WXR_RAS1_LOG; MAXFILES is non-numeric: many"}},
        {"@/a.log maxfiles=4294967296",
         {"WXR_RAS1_LOG; MAXFILES out of range: 0 <= 4294967296 <= 4294967295"}},
        {"@/a-.log count=three", {"WXR_RAS1_LOG; COUNT is non-numeric: three"}},
        {"@/a-.log count=00", {"WXR_RAS1_LOG; COUNT out of range: 0 < 00"}},
        {"@/a.log preserve=-1", {"WXR_RAS1_LOG; PRESERVE is non-numeric: -1"}},
        {"@/a.log limit=(1)", {"WXR_RAS1_LOG; LIMIT takes one value"}},
        {"@/a.log inventory=(@/x.inv)", {"WXR_RAS1_LOG; INVENTORY takes one value"}},
        {"@/a.log @/b.log",
         {"Positional argument not allowed: \"@/b.log\"",
          "WXR_RAS1_LOG; wxrralc(N): LEX1_Parse(13)"}},
        {"@/a.log colour=red",
         {"Unrecognized keyword argument: \"colour=red\"",
          "WXR_RAS1_LOG; wxrralc(N): LEX1_Parse(10)"}},
        {"@/a.log limit=1 lim=2",
         {"Duplicate keyword argument: \"lim=2\"", "WXR_RAS1_LOG; wxrralc(N): LEX1_Parse(12)"}},
        {"limit=1", {"Positional argument required", "WXR_RAS1_LOG; wxrralc(N): LEX1_Parse(16)"}},
        {"\"@/a.log", {"WXR_RAS1_LOG; wxrralc(N): LEX1_ArgList(6)"}},
        {"@/a.log )", {"WXR_RAS1_LOG; wxrralc(N): LEX1_ArgList(7)"}},
    };
    // The set is not reset between rows. Each row must leave it empty, or the checks of the rows
    // after it would fail as well.
    for (const auto &c : cases) {
        const Applied a = configure(at(c.text));
        EXPECT_EQ(a.status, STC1_SystemError) << c.text;
        std::vector<std::string> want;
        for (const std::string &m : c.messages)
            want.push_back(at(m));
        EXPECT_EQ(normalised(a.messages), want) << c.text;
        const SetState s = set_state();
        EXPECT_TRUE(s.names.empty()) << c.text;
        EXPECT_FALSE(s.on_file) << c.text;
        EXPECT_EQ(s.inventory, "") << c.text;
    }
    // No row may have created a file, not even those whose first name was valid and whose error
    // came later in the text.
    EXPECT_TRUE(listing(dir.path()).empty());
    // No text, or an empty one, changes nothing and is no error.
    EXPECT_EQ(configure("").status, STC1_Success);
}

TEST_F(LogSet, AppliedWithItsNotices) {
    // `longest`: the name (and the digits added to it) that the limit keeps
    // room for: the longest name, or a pattern and the width of its numbers.
    const struct {
        const char *text;
        std::vector<std::string> messages;
        std::vector<std::string> names; // after the directory
        // In bytes. Without a LIMIT, a single file gets 0 and several files get 4194304; an
        // explicit limit=0 stays 0 even for several files.
        uint64_t limit;
        // Both are checked against the number of names. With five names, preserve=9 becomes 4, so
        // that one file is left to rotate, and maxfiles is raised to at least 5. Without an
        // inventory maxfiles stays 0, whatever was asked for.
        uint32_t maxfiles, preserve;
        const char *inventory;
        const char *longest;
        size_t digits;
    } cases[] = {
        {"(@/a.log @/b.log) count=3",
         {"WXR_RAS1_LOG; COUNT ignored, exactly 1 pattern filename not supplied"},
         {"a.log", "b.log"},
         4194304,
         0,
         0,
         "",
         "a.log",
         0},
        {"@/a.log", {}, {"a.log"}, 0, 0, 0, "", "a.log", 0},
        {"@/a.log limit=1", {}, {"a.log"}, 1048576, 0, 0, "", "a.log", 0},
        {"(@/a.log @/bb.log) limit=0", {}, {"a.log", "bb.log"}, 0, 0, 0, "", "bb.log", 0},
        {"@/t-.log count=05 preserve=9 inventory=@/t.inv",
         {"WXR_RAS1_LOG; Set PRESERVE to 4", "WXR_RAS1_LOG; Set MAXFILES to 5"},
         {"t-01.log", "t-02.log", "t-03.log", "t-04.log", "t-05.log"},
         4194304,
         5,
         4,
         "@/t.inv",
         "t-.log",
         2},
        {"@/t-.log count=3 inven=@/t3.inv maxfiles=2",
         {"WXR_RAS1_LOG; Set MAXFILES to 3"},
         {"t-1.log", "t-2.log", "t-3.log"},
         4194304,
         3,
         0,
         "@/t3.inv",
         "t-.log",
         1},
        {"@/a.log maxfiles=5",
         {"WXR_RAS1_LOG; No inventory file, MAXFILES ignored"},
         {"a.log"},
         0,
         0,
         0,
         "",
         "a.log",
         0},
        {"@/t-.log cou=20 lim=2",
         {"WXR_RAS1_LOG; COUNT limited to maximum value: 16"},
         {"t-01.log", "t-02.log", "t-03.log", "t-04.log", "t-05.log", "t-06.log", "t-07.log",
          "t-08.log", "t-09.log", "t-10.log", "t-11.log", "t-12.log", "t-13.log", "t-14.log",
          "t-15.log", "t-16.log"},
         2097152,
         0,
         0,
         "",
         "t-.log",
         2},
        {"@/trace.log count=3", {}, {"1.log", "2.log", "3.log"}, 4194304, 0, 0, "", "trace.log", 1},
        {"\"@/with blank.log\"", {}, {"with blank.log"}, 0, 0, 0, "", "with blank.log", 0},
    };
    for (const auto &c : cases) {
        // Preserve, maxfiles and the inventory outlast a reconfiguration that does not mention
        // them, so without the reset a row would inherit them from the row before.
        reset_log_set();
        const Applied a = configure(at(c.text));
        EXPECT_EQ(a.status, STC1_Success) << c.text;
        EXPECT_EQ(a.messages, c.messages) << c.text;
        const SetState s = set_state();
        std::vector<std::string> want;
        for (const std::string &n : c.names)
            want.push_back(dir / n);
        EXPECT_EQ(s.names, want) << c.text;
        // A set configured from nothing opens its first name, even when that file is among the
        // preserved ones.
        EXPECT_EQ(s.current, want.front()) << c.text;
        EXPECT_TRUE(s.on_file) << c.text;
        EXPECT_TRUE(exists(want.front())) << c.text;
        EXPECT_EQ(s.size_limit, c.limit) << c.text;
        if (c.limit != 0) {
            // The switch message must still fit below the limit. Around the name it has 34
            // characters, which the 37 covers. The name is counted as configured plus the width of
            // the numbers: "t-.log" with count=05 is 6 + 2, the length of "t-01.log". For
            // "trace.log" this reserves more than the made name "1.log" needs.
            EXPECT_EQ(s.reset_value, c.limit - (dir / c.longest).size() - c.digits - 37) << c.text;
        }
        EXPECT_EQ(s.maxfiles, c.maxfiles) << c.text;
        EXPECT_EQ(s.preserve, c.preserve) << c.text;
        EXPECT_EQ(s.inventory, at(c.inventory)) << c.text;
        if (*c.inventory != '\0') {
            // Exactly one line is expected, so the inventory must not exist beforehand. The
            // scratch directory is shared by the rows, which is why the second row with an
            // inventory names t3.inv and not t.inv.
            EXPECT_EQ(split_lines(read_file(at(c.inventory))), (std::vector<std::string>{want[0]}));
            struct stat st;
            ASSERT_EQ(stat(at(c.inventory).c_str(), &st), 0);
            // The files are asked for with mode 0640 and the process's mask then takes bits away,
            // so the expected mode is worked out from the mask in force.
            EXPECT_EQ(st.st_mode & 0777, 0640u & ~current_umask()) << c.text;
        }
    }
}

TEST_F(LogSet, KeptSettingsAreCheckedAgainstTheNewNames) {
    ASSERT_EQ(configure(at("@/t-.log count=5 preserve=3 inventory=@/t.inv maxfiles=6")).status,
              STC1_Success);
    // Preserve and the inventory stay; preserve no longer fits two names.
    const Applied a = configure(at("(@/a.log @/b.log)"));
    EXPECT_EQ(a.messages, (std::vector<std::string>{"WXR_RAS1_LOG; Set PRESERVE to 1"}));
    const SetState s = set_state();
    // With two names at most one can be preserved, so the kept 3 is lowered to 1. The kept
    // maxfiles of 6 is already at least 2 and stays without a notice.
    EXPECT_EQ(s.preserve, 1u);
    EXPECT_EQ(s.maxfiles, 6u);
    EXPECT_EQ(s.inventory, dir / "t.inv");
    // A set configured before: the switch skips the preserved file.
    EXPECT_EQ(s.current, dir / "b.log");
}

TEST_F(LogSet, PatternRotatesSkippingThePreservedFiles) {
    // Preserving one file means that t-01 is written once, at the start, and never reused. After
    // t-05 the rotation returns to t-02, so the ten names seen are 01 to 05, 02 to 05 and 02
    // again.
    ASSERT_EQ(configure(at("@/t-.log count=05 limit=1 preserve=1")).status, STC1_Success);
    std::vector<std::string> order{set_state().current};
    for (int i = 0; i < 9; ++i) {
        switch_log();
        order.push_back(set_state().current);
    }
    std::vector<std::string> want;
    for (const char *n : {"01", "02", "03", "04", "05", "02", "03", "04", "05", "02"})
        want.push_back(dir / (std::string("t-") + n + ".log"));
    EXPECT_EQ(order, want);
}

TEST_F(LogSet, SingleFileWithALimitStartsAgain) {
    ASSERT_EQ(configure(at("@/a.log limit=1")).status, STC1_Success);
    // 2600 records of about 1000 bytes are more than twice the limit of 1048576, so the file
    // starts again more than once and still ends with several hundred records in it.
    const std::vector<std::string> texts = write_records(2600000, 1000);
    const std::string log = read_file(dir / "a.log");
    EXPECT_LE(log.size(), 1048576u);
    // A null byte would show a gap that was sized or skipped over but not written.
    EXPECT_EQ(log.find('\0'), std::string::npos);
    // With a single file the output goes on under the same name, so no switch message is left.
    EXPECT_EQ(log.find("switching"), std::string::npos);
    // Whole records from the last start on, the newest last.
    const std::vector<std::string> found = record_texts(log);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(split_lines(log).size(), found.size());
    // Comparing with the last `found.size()` texts proves that nothing is missing or out of order
    // since the last start, without having to know at which record it happened.
    const std::vector<std::string> tail(texts.end() - static_cast<long>(found.size()), texts.end());
    EXPECT_EQ(found, tail);
    EXPECT_GT(found.size(), 100u);
    EXPECT_EQ(bytes_lost(), 0u);
    // The file removed at the last switch has given its storage back a
    // piece at a time since.
    EXPECT_EQ(discarded_open(), 0);
}

TEST_F(LogSet, SwitchLeavesItsMessageOnTheOldFile) {
    ASSERT_EQ(configure(at("(@/a.log @/b.log) limit=1")).status, STC1_Success);
    // 1500000 bytes are more than one file of 1048576 holds and less than two, so there is one
    // switch and a.log is not emptied again. That is why the records of both files together must
    // equal everything written.
    const std::vector<std::string> texts = write_records(1500000, 700);
    const std::string a = read_file(dir / "a.log");
    const std::string b = read_file(dir / "b.log");
    const std::string message = "\n\n****** switching log to " + (dir / "b.log") + " ******\n";
    // Must stop the test here: for a shorter file the unsigned subtraction below would wrap and
    // `substr` would throw.
    ASSERT_GE(a.size(), message.size());
    EXPECT_EQ(a.substr(a.size() - message.size()), message);
    EXPECT_LE(a.size(), 1048576u);
    // Every record once, in order, across the two files.
    std::vector<std::string> found = record_texts(a);
    for (const std::string &t : record_texts(b))
        found.push_back(t);
    EXPECT_EQ(found, texts);
}

TEST_F(LogSet, FilesArePrivateAndNeverFollowed) {
    // Fixes the mask so that the mode 0640 can be compared exactly: 022 takes nothing from it. The
    // old mask is put back at the end because it belongs to the whole process.
    const mode_t old_mask = umask(022);
    write_file(dir / "victim", "keep");
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "b.log").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "c.log").c_str(), 0600), 0);
    ASSERT_EQ(configure(at("(@/a.log @/b.log @/c.log)")).status, STC1_Success);
    struct stat st;
    ASSERT_EQ(stat((dir / "a.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    write_records(1, 100, "first");
    // Neither the link nor the FIFO is opened: the output stays on a.log.
    switch_log();
    switch_log();
    write_records(1, 100, "second");
    EXPECT_EQ(read_file(dir / "victim"), "keep");
    EXPECT_EQ(record_texts(read_file(dir / "a.log")).size(), 2u);
    // The position in the set moves on even when a file cannot be opened. The current name is
    // c.log while the records still go to a.log, and so the next switch comes round to a.log.
    EXPECT_EQ(set_state().current, dir / "c.log");
    // Back to a.log, emptied.
    switch_log();
    write_records(1, 100, "third");
    EXPECT_EQ(record_texts(read_file(dir / "a.log")).size(), 1u);
    umask(old_mask);
}

// ---- the inventory ------------------------------------------------------------

std::vector<std::string> inventory_lines(const std::string &path) {
    return split_lines(read_file(path));
}

TEST_F(LogSet, InventoryKeepsTheNewestAndRemovesTheRest) {
    // Files of two earlier runs, stamped, newest first in the inventory.
    std::vector<std::string> old;
    // Newest first, as the inventory is kept: old[0] is t_0b_22-3, old[2] is t_0b_22-1, and the
    // three files of 0a_11 follow.
    for (const char *stamp : {"0b_22", "0a_11"})
        for (const char *n : {"3", "2", "1"}) {
            old.push_back(dir / (std::string("t_") + stamp + "-" + n + ".log"));
            write_file(old.back(), "old");
        }
    std::string text;
    for (const std::string &n : old)
        text += n + "\n";
    write_file(dir / "t.inv", text);

    // Four files may stay. The new t_0c_33-1 takes one place and leaves three for the old ones.
    // The switch below adds t_0c_33-2, which pushes out t_0b_22-1. The older stamps are still
    // recognised as names of this set although its own stamp is 0c_33.
    ASSERT_EQ(configure(at("@/t_0c_33-.log count=3 inventory=@/t.inv maxfiles=4")).status,
              STC1_Success);
    EXPECT_EQ(inventory_lines(dir / "t.inv"),
              (std::vector<std::string>{dir / "t_0c_33-1.log", old[0], old[1], old[2]}));
    switch_log();
    EXPECT_EQ(
        inventory_lines(dir / "t.inv"),
        (std::vector<std::string>{dir / "t_0c_33-2.log", dir / "t_0c_33-1.log", old[0], old[1]}));
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"t.inv", "t_0b_22-2.log", "t_0b_22-3.log", "t_0c_33-1.log",
                                        "t_0c_33-2.log"}));
}

TEST_F(LogSet, InventoryTrustsNoNameTheSetCouldNotHaveMade) {
    // Each name differs from what "t-.log" can make in one respect: another directory, extension
    // or prefix, no number for a stem, or no likeness at all. t-7 and t-8 do count as the set's
    // names although count=2 makes only t-1 and t-2.
    ASSERT_EQ(mkdir((dir / "other").c_str(), 0700), 0);
    write_file(dir / "victim", "keep");
    for (const char *n :
         {"t-7.log", "t-8.log", "victim2", "other/t-3.log", "t-3.txt", "u-3.log", "t-x.log"})
        write_file(dir / n, "keep");
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "t-9.log").c_str()), 0);
    const std::vector<std::string> listed{dir / "t-7.log", dir / "t-8.log",       dir / "t-9.log",
                                          dir / "victim2", dir / "other/t-3.log", dir / "t-3.txt",
                                          dir / "u-3.log", dir / "t-x.log"};
    std::string text;
    for (const std::string &n : listed)
        text += n + "\n";
    write_file(dir / "t.inv", text);

    ASSERT_EQ(configure(at("@/t-.log count=2 inventory=@/t.inv maxfiles=2")).status, STC1_Success);
    // t-7 is kept, t-8 is past maxfiles and removed; the link is the set's
    // name but no file of its own, and the rest are no names of the set:
    // all of them stay, listed.
    std::vector<std::string> want{dir / "t-1.log", dir / "t-7.log"};
    // Starts at 2 to pass over t-7, which is already in the list, and t-8, which is removed. The
    // names that follow take up none of the two places that maxfiles allows.
    for (size_t i = 2; i < listed.size(); ++i)
        want.push_back(listed[i]);
    EXPECT_EQ(inventory_lines(dir / "t.inv"), want);
    EXPECT_FALSE(exists(dir / "t-8.log"));
    for (const char *n : {"t-7.log", "t-9.log", "victim", "victim2", "other/t-3.log", "t-3.txt",
                          "u-3.log", "t-x.log"})
        EXPECT_TRUE(exists(dir / n)) << n;
    EXPECT_EQ(read_file(dir / "victim"), "keep");
}

TEST_F(LogSet, InventoryRemovesWhatDropsOutWhenMaxfilesShrinks) {
    std::string text;
    for (int i = 10; i >= 3; --i) {
        const std::string n = dir / ("t-" + std::to_string(i) + ".log");
        write_file(n, "old");
        text += n + "\n";
    }
    write_file(dir / "t.inv", text);
    ASSERT_EQ(configure(at("@/t-.log count=2 inventory=@/t.inv maxfiles=10")).status, STC1_Success);
    // The eight old names, t-10 down to t-3, and the new t-1 make nine, within the ten allowed.
    ASSERT_EQ(inventory_lines(dir / "t.inv").size(), 9u);
    // The inventory is not named again, so the earlier one stays in use. t-1 is opened a second
    // time but listed once, which leaves two of the three places for t-10 and t-9.
    ASSERT_EQ(configure(at("@/t-.log count=2 maxfiles=3")).status, STC1_Success);
    // The reconfiguration opens the set's first file again (nothing is
    // preserved): the newest three stay, every other file is gone.
    const std::vector<std::string> lines = inventory_lines(dir / "t.inv");
    EXPECT_EQ(lines,
              (std::vector<std::string>{dir / "t-1.log", dir / "t-10.log", dir / "t-9.log"}));
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"t-1.log", "t-10.log", "t-9.log", "t.inv"}));
}

TEST_F(LogSet, InventoryThatIsNoRegularFileIsLeftAlone) {
    write_file(dir / "victim", "line\n");
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "t.inv").c_str()), 0);
    ASSERT_EQ(configure(at("@/t-.log count=2 inventory=@/t.inv")).status, STC1_Success);
    switch_log();
    EXPECT_EQ(read_file(dir / "victim"), "line\n");
    struct stat st;
    // lstat looks at the link itself, where stat would follow it to the victim. The link must
    // still be there and not have been replaced by a new inventory file.
    ASSERT_EQ(lstat((dir / "t.inv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(exists(dir / "t-2.log"));
}

// ---- faults -------------------------------------------------------------------

// A file system that fills: what does not fit is counted as lost, the host
// goes on, and the next switch (which empties a file) writes again.
TEST_F(LogSet, FullDiskLosesBytesNotTheHost) {
    const wxr_test::ChildResult r = wxr_test::RunInChild([&] {
        // The mount needs a namespace of its own, made private so that it does not spread to the
        // parent's; where this is not permitted the test is skipped. The disk has 1536 KiB for two
        // files of up to 1024 KiB each, so a full t-1 leaves about 512 KiB for t-2.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=1536k") != 0) {
            std::printf("skip\n");
            return;
        }
        configure(at("@/t-.log count=2 limit=1"));
        // Three switches: t-2 fills the disk, t-1 emptied takes records
        // again, then t-2 emptied takes the last ones.
        std::vector<std::string> texts;
        std::string current = set_state().current;
        // Each pass writes one record and then looks for a change of file. The pass that sees the
        // third switch already counts towards `after`, because its record is the first one on the
        // emptied t-2. That is how exactly ten records are expected there.
        for (int switches = 0, after = 0; after < 10; after += switches == 3) {
            texts.push_back(write_records(1000, 1000, "n" + std::to_string(texts.size())).back());
            const std::string now = set_state().current;
            switches += now != current;
            current = now;
        }
        const std::vector<std::string> found = record_texts(read_file(dir / "t-2.log"));
        std::printf("lost %d\n", bytes_lost() > 0);
        std::printf("last %d\n", current == dir / "t-2.log" && found.size() == 10 &&
                                     found.back() == texts.back());
        std::printf("sizes %d\n",
                    file_size(dir / "t-1.log") <= 1048576 && file_size(dir / "t-2.log") <= 1048576);
        umount(dir.path().c_str());
    });
    // Has to come before the checks below: a skipped child prints no "lost", and `substr` would
    // then throw.
    if (r.output.find("skip\n") != std::string::npos) GTEST_SKIP() << "no tmpfs can be mounted";
    EXPECT_EQ(r.exit_code, 0);
    // (The first switch leaves its message on standard output.)
    EXPECT_EQ(r.output.substr(r.output.find("lost")), "lost 1\nlast 1\nsizes 1\n");
}

// The same with a file size limit: writes past it fail, the next file takes
// records again, and once the limit is lifted the current file does too.
TEST_F(LogSet, FileSizeLimitLosesBytesNotTheHost) {
    const wxr_test::ChildResult r = wxr_test::RunInChild([&] {
        // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails
        // with an error instead, which is the case to be tested.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t saved = limit.rlim_cur;
        // Only the soft limit is lowered, so the process may raise it again afterwards without
        // privileges.
        limit.rlim_cur = 256 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        configure(at("@/t-.log count=3 limit=1"));
        write_records(3000000, 1000);
        bool small = true;
        bool started = true;
        for (const char *n : {"t-1.log", "t-2.log", "t-3.log"}) {
            small = small && file_size(dir / n) <= 256 * 1024;
            // A file of 256 KiB holds about 260 records of 1000 bytes, so more than 200 shows that
            // each file was reached and filled close to the limit. The 3000 records cover three
            // files of 1048576 bytes only if the lost ones count towards the switch too.
            started = started && record_texts(read_file(dir / n)).size() > 200;
        }
        limit.rlim_cur = saved;
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::vector<std::string> last = write_records(1, 100, "after");
        const std::vector<std::string> found = record_texts(read_file(set_state().current));
        std::printf("lost %d small %d started %d last %d\n", bytes_lost() > 0, small, started,
                    !found.empty() && found.back() == last.back());
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output.substr(r.output.find("lost")), "lost 1 small 1 started 1 last 1\n");
}

// A file removed under the process: records go on into it, and the next
// switch makes the set's files again.
TEST_F(LogSet, RemovedFileComesBackAtTheNextSwitch) {
    ASSERT_EQ(configure(at("(@/a.log @/b.log) limit=1")).status, STC1_Success);
    write_records(10000, 1000);
    ASSERT_EQ(unlink((dir / "a.log").c_str()), 0);
    // 1100 records pass the limit once. Most go into the file that no longer has a name, and the
    // rest go to b.log. Writing into a removed file succeeds, so none of it counts as lost.
    const std::vector<std::string> texts = write_records(1100000, 1000);
    EXPECT_TRUE(exists(dir / "b.log"));
    switch_log();
    EXPECT_TRUE(exists(dir / "a.log"));
    const std::vector<std::string> after = write_records(1000, 1000, "after");
    EXPECT_EQ(record_texts(read_file(dir / "a.log")), after);
    EXPECT_FALSE(record_texts(read_file(dir / "b.log")).empty());
    EXPECT_EQ(bytes_lost(), 0u);
}

// ---- no memory -------------------------------------------------------------------

// Messages collected into a fixed buffer: nothing here allocates.
struct FixedSink {
    char text[4096];
    size_t used = 0;
};
// Each segment is a length byte followed by its text: the low seven bits are the length, and the
// high bit says that the line goes on in the next segment. 0x85 with five bytes and then 0x02 with
// two make one line of seven characters. A segment that does not fit is left out whole, with room
// counted for its newline, but is still stepped over so that the next one is read correctly.
uint32_t fixed_lines(void *argument, uint8_t *segments, uint64_t count) {
    auto *sink = static_cast<FixedSink *>(argument);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t n = segments[0] & 0x7f;
        if (sink->used + n + 1 < sizeof sink->text) {
            std::memcpy(sink->text + sink->used, segments + 1, n);
            sink->used += n;
            if ((segments[0] & 0x80) == 0) sink->text[sink->used++] = '\n';
        }
        segments += 1 + n;
    }
    return STC1_Success;
}

TEST_F(LogSet, NoMemoryAppliesNothingAndSaysSo) {
    const std::string text = at("(@/a-.log @/b-.log) inventory=@/t.inv maxfiles=2");
    int64_t n = 0;
    // Lets allocation number n fail, one further on in each round, and ends with the first round
    // in which none failed. In this way every allocation that the setting makes gets its turn.
    for (;; ++n) {
        reset_log_set();
        FixedSink sink;
        BSS1_format_t *stream = nullptr;
        BSS1_NewFormat(&stream, &sink, fixed_lines, 0, 0);
        // Armed only after the stream exists and disarmed right after the call, so the failure
        // falls inside `BSS1_ConfigSet` and not in the test's own strings or in `set_state`.
        wxr_test::FailAllocation(n);
        const uint32_t status = BSS1_ConfigSet(stream, "WXR_RAS1_LOG", text.data(), text.size());
        const bool failed = wxr_test::Disarm();
        BSS1_EndFormat(stream);
        const std::string messages(sink.text, sink.used);
        const SetState s = set_state();
        if (status == STC1_Success) {
            // What failed after the names were taken (the inventory's
            // rewrite) leaves the set applied.
            EXPECT_EQ(s.names.size(), 2u) << n;
            EXPECT_EQ(messages, "") << n;
        } else {
            // Said in one line (the registry's own shortage says nothing),
            // and nothing applied.
            EXPECT_TRUE(status == STC1_SystemError || status == STC1_Shortage) << n;
            EXPECT_TRUE(s.names.empty()) << n;
            if (status == STC1_SystemError) {
                EXPECT_EQ(messages.rfind("WXR_RAS1_LOG; ", 0), 0u) << n << messages;
                EXPECT_EQ(split_lines(messages).size(), 1u) << n << messages;
            }
        }
        if (!failed) break;
    }
    EXPECT_GT(n, 3);
    // The last round ran without a failure, so the inventory must be complete. The earlier rounds
    // may have listed a-.log already, and it must still appear only once.
    EXPECT_EQ(split_lines(read_file(dir / "t.inv")), (std::vector<std::string>{dir / "a-.log"}));
}

} // namespace
