// SPDX-License-Identifier: Apache-2.0
// The bss1 management command, run through a console: each subcommand's
// exact output and result, its argument errors, and abend in a child.
#include "bss1.h"
#include "crf1.h"
#include "env/internal.h"
#include "lex1.h"

#include "child.h"
#include "console.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

using wxr_test::Answer;

// Runs one line on a console of its own and collects everything it wrote.
Answer run(const std::string &line) {
    return wxr_test::RunLine(line);
}

// Both checks are exact and non-fatal: the output must match down to its final newline, and a
// mismatch prints the command line and lets the rest of the test run.
void expect(const std::string &line, uint32_t rc, const std::string &output) {
    const Answer a = run(line);
    EXPECT_EQ(a.result, rc) << line;
    EXPECT_EQ(a.output, output) << line;
}

// Output callback for BSS1_BeginFormat; the argument is the std::string that receives the text.
// The length bounds each piece, so no terminator is needed, and a null text adds nothing.
uint32_t collect(void *argument, const char *text, uint64_t length) {
    if (text != nullptr) static_cast<std::string *>(argument)->append(text, length);
    return 0;
}

// What `print` writes to a stream of its own.
template <typename Print> std::string printed(Print print) {
    // The text is returned only after BSS1_EndFormat, so that output the stream holds back until
    // its end is included.
    std::string text;
    BSS1_format_t *stream = nullptr;
    EXPECT_EQ(BSS1_BeginFormat(&stream, &text, collect), STC1_Success);
    print(stream);
    BSS1_EndFormat(stream);
    return text;
}

// Subcommands without a description (pstg, dumpcvt, abend) are not listed;
// the others are, newest first.
TEST(Bss1, TheUsageText) {
    // Without a subcommand the missing argument is reported first and the usage follows. Names are
    // right-aligned in 20 columns, so dir has 17 blanks before it and evaluate 12. A new
    // subcommand with a description changes this text.
    expect("bss1", LEX1_PositionalNeeded,
           "Positional argument required\n"
           "\n"
           "usage: bss1 <subcommand> ...\n"
           "   or: bss1 (<subcommand> ...) (<subcommand> ...) ...\n"
           "\n"
           "subcommand list:\n"
           "\n"
           "                 dir: List Files\n"
           "            evaluate: Evaluate string expression\n"
           "              config: Manage configuration variables\n"
           "                info: Display BSS1_Info data\n"
           "              setenv: Assign environment variable\n"
           "              getenv: Display environment variable\n"
           "             listenv: Display resident VZ variables\n");
}

// The command takes positional arguments until none is left, so LEX1_PositionalNeeded is its
// result even when each name was displayed. The message for a missing argument appears only if
// there was none at all.
TEST(Bss1, Getenv) {
    BSS1_SetEnv("WXR_T_GETENV", 0, "one", UINT64_MAX);
    // A name that was never set is shown as the quoted text NULL and does not end the command.
    expect("bss1 getenv WXR_T_GETENV WXR_T_NEVER_SET", LEX1_PositionalNeeded,
           "WXR_T_GETENV=\"one\"\nWXR_T_NEVER_SET=\"NULL\"\n");
    expect("bss1 getenv", LEX1_PositionalNeeded, "Positional argument required\n");
    // Arguments are handled one at a time: the first variable is already displayed when the
    // keyword argument is refused.
    expect("bss1 getenv WXR_T_GETENV X=1", LEX1_NoKeywords,
           "WXR_T_GETENV=\"one\"\nKeyword argument not allowed: \"X=1\"\n");
}

// As with getenv, running out of arguments is the normal end, here with LEX1_KeywordNeeded. The
// result therefore does not tell success from failure, and the output and the lookups have to.
TEST(Bss1, Setenv) {
    expect("bss1 setenv WXR_T_X=1 WXR_T_Y='two words'", LEX1_KeywordNeeded,
           "setenv: WXR_T_X=\"1\"\nsetenv: WXR_T_Y=\"two words\"\n");
    EXPECT_STREQ(BSS1_LocateEnv("WXR_T_X"), "1");
    EXPECT_STREQ(BSS1_LocateEnv("WXR_T_Y"), "two words");
    // A second assignment through the command replaces the value that the first one stored.
    expect("bss1 setenv WXR_T_X=3", LEX1_KeywordNeeded, "setenv: WXR_T_X=\"3\"\n");
    EXPECT_STREQ(BSS1_LocateEnv("WXR_T_X"), "3");
    expect("bss1 setenv WXR_T_X", LEX1_KeywordNeeded, "Keyword argument required: \"WXR_T_X\"\n");
    expect("bss1 setenv", LEX1_KeywordNeeded, "Keyword argument required\n");
    expect("bss1 setenv WXR_T_Z=(a b)", LEX1_ListNotAllowed,
           "Argument list not allowed: \"(a b)\"\n");
    // The process environment is not changed.
    EXPECT_EQ(std::getenv("WXR_T_X"), nullptr);
}

// The command echoes the value it was given, not the one in effect: it prints mine while the
// lookup still finds host. Its result is the same as for an assignment that took hold, so only the
// final lookup shows that the host's value stands.
TEST(Bss1, SetenvLeavesAHostValue) {
    setenv("WXR_T_HOST", "host", 1);
    ASSERT_STREQ(BSS1_LocateEnv("WXR_T_HOST"), "host");
    expect("bss1 setenv WXR_T_HOST=mine", LEX1_KeywordNeeded, "setenv: WXR_T_HOST=\"mine\"\n");
    EXPECT_STREQ(BSS1_LocateEnv("WXR_T_HOST"), "host");
}

// Rejects the value 9 and accepts the others, which lets the Config test produce a variable marked
// as invalid.
uint32_t level_handler(BSS1_format_t *, const char *, void *, const char *value, uint64_t) {
    return std::strcmp(value, "9") == 0 ? STC1_BadArgument : STC1_Success;
}

// The steps build on each other: the level goes from its default 1 to 3, and then to the rejected
// 9.
TEST(Bss1, Config) {
    ASSERT_EQ(BSS1_ConfigRegister("WXR_T_LEVEL", "1", level_handler, nullptr), STC1_Success);
    expect("bss1 config WXR_T_LEVEL", LEX1_EndOfInput, "Config variable WXR_T_LEVEL = \"1\"\n");
    // An undefined name is reported in its place among the arguments and leaves the command's
    // result as it was.
    expect("bss1 config WXR_T_LEVEL=3 WXR_T_UNDEFINED", LEX1_EndOfInput,
           "Config variable WXR_T_LEVEL = \"3\"\nConfiguration variable WXR_T_UNDEFINED not "
           "defined\n");
    // A value the handler rejects is stored all the same; the next display shows 9 with the
    // invalid mark instead of going back to 3.
    expect("bss1 config WXR_T_LEVEL=9", LEX1_EndOfInput, "Unable to set WXR_T_LEVEL to 9\n");
    expect("bss1 config WXR_T_LEVEL", LEX1_EndOfInput,
           "Config variable WXR_T_LEVEL = \"9\" (Invalid)\n");
    expect("bss1 config WXR_T_LEVEL=(1 2)", LEX1_ListNotAllowed,
           "Argument list not allowed: \"(1 2)\"\n");

    // With no argument: every variable, in the registry's order.
    std::string all = "Registered configuration variables:\n\n";
    // The expected listing is built from the registry, because its content depends on start-up and
    // on the tests that ran before in this process. The index starts at 0 and BSS1_ConfigEnum
    // advances it until it returns something other than success. Values are written in plain
    // quotes here, so a registered variable whose value the command hides would break the
    // comparison.
    uint32_t index = 0;
    const char *name = nullptr;
    while (BSS1_ConfigEnum(&index, &name) == STC1_Success) {
        const char *value = nullptr;
        uint64_t length = 0;
        uint32_t status = 0;
        ASSERT_EQ(BSS1_ConfigQuery(name, &value, &length, &status), STC1_Success);
        all += "Config variable " + std::string(name) + " = \"" + std::string(value, length) +
               "\"" + (status != 0 ? " (Invalid)" : "") + "\n";
    }
    expect("bss1 config", LEX1_EndOfInput, all);
}

// Values of names that look like a password, a key or a token are set and
// used as any other, but the command never shows them. In a child, so that
// the variable it registers stays out of the other tests' listings.
TEST(Bss1, SecretsAreNeverShown) {
    // Checks in the child are printed as digits, 1 for true, and compared by the parent as the
    // child's output.
    const wxr_test::ChildResult r = wxr_test::RunInChild([] {
        const char *const secret = "hunter2secret";
        BSS1_SetEnv("WXR_T_DB_PASSWORD", 0, secret, UINT64_MAX);
        BSS1_ConfigRegister("WXR_T_API_Key", secret, nullptr, nullptr);
        std::string out;
        for (const char *line :
             {"bss1 getenv WXR_T_DB_PASSWORD", "bss1 setenv WXR_T_TOKEN=hunter2secret",
              "bss1 config WXR_T_API_Key", "bss1 config WXR_T_API_Key=hunter2secret",
              "bss1 config", "bss1 listenv"})
            out += run(line).output;
        // The first digit says that the secret is nowhere in the combined output; searching for
        // its beginning also catches a value shown in part. The second says that the hidden value
        // was really stored.
        std::printf("%d %d\n", out.find("hunter2") == std::string::npos,
                    std::strcmp(BSS1_LocateEnv("WXR_T_TOKEN"), secret) == 0);
        // One digit for each way of hiding: getenv, setenv, config and listenv. The leading line
        // break in the last text ties it to the start of a line in the listing.
        for (const char *shown :
             {"WXR_T_DB_PASSWORD=<hidden>\n", "setenv: WXR_T_TOKEN=<hidden>\n",
              "Config variable WXR_T_API_Key = <hidden>\n", "\nWXR_T_DB_PASSWORD(0)=<hidden>\n"})
            std::printf("%d", out.find(shown) != std::string::npos);
        std::printf("\n");
    });
    EXPECT_EQ(r.output, "1 1\n1111\n");
}

// The prefix is set first because it decides which character introduces a variable. In the first
// case the name ends at the hyphen, so a-, middle and -z are joined to a-middle-z.
TEST(Bss1, Evaluate) {
    BSS1_SetEnv("WXR_VARPREFIX", 0, "&", UINT64_MAX);
    BSS1_SetEnv("WXR_T_PART", 0, "middle", UINT64_MAX);
    expect("bss1 evaluate 'a-&WXR_T_PART-z'", 0,
           "\nArgument: 'a-&WXR_T_PART-z'\nResult: 'a-middle-z'\n");
    // A parenthesis that is never closed does not fail the command: the result holds the text
    // after it and a marker.
    expect("bss1 evaluate '&(WXR_T_PART'", 0,
           "\nArgument: '&(WXR_T_PART'\nResult: 'WXR_T_PART <=== Open expression'\n");
    // A doubled prefix stands for the character itself.
    expect("bss1 evaluate '&&'", 0, "\nArgument: '&&'\nResult: '&'\n");
    expect("bss1 evaluate '&WXR_T_NOTHING'", 0, "\nArgument: '&WXR_T_NOTHING'\nResult: 'NULL'\n");
    expect("bss1 evaluate", LEX1_PositionalNeeded, "Positional argument required\n");
    // The surplus argument is found before anything is evaluated, so there is no output for a.
    expect("bss1 evaluate a b", LEX1_PositionalBeyond, "Positional argument not allowed: \"b\"\n");
}

TEST(Bss1, Listenv) {
    BSS1_SetEnv("WXR_VARPREFIX", 0, "&", UINT64_MAX);
    BSS1_SetEnv("WXR_T_PLAIN", 0, "value", UINT64_MAX);
    BSS1_SetEnv("WXR_T_REFERS", 0, "<&WXR_T_PLAIN>", UINT64_MAX);
    // These lookups prepare two cases: WXR_T_PLAIN gets a count of at least 1, and WXR_T_NONE,
    // which was never set, is listed all the same, without a value.
    BSS1_LocateEnv("WXR_T_PLAIN");
    BSS1_LocateEnv("WXR_T_NONE");
    // The line break put in front lets the searches below match a variable on the first line too.
    const std::string out = "\n" + run("bss1 listenv").output;
    // A value that refers to another variable is listed evaluated, followed by its stored text in
    // parentheses.
    EXPECT_NE(out.find("\nWXR_T_REFERS(0)=\"<value>\" (\"<&WXR_T_PLAIN>\")\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\nWXR_T_NONE(0)=\"NULL\"\n"), std::string::npos) << out;
    std::smatch plain;
    ASSERT_TRUE(
        std::regex_search(out, plain, std::regex("\nWXR_T_PLAIN\\(([0-9]+)\\)=\"value\"\n")))
        << out;
    EXPECT_GE(std::stoi(plain[1]), 1);
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("bss1_test", __LINE__);
    // The totals are read after the listing was made, so no variable may be added in between. The
    // percentage is buckets per entry in integer arithmetic and can exceed 100: 64 buckets and 50
    // entries would give 128%.
    const std::string total =
        "Total Variables: " + std::to_string(cvt->entry_count) +
        ". Hash Efficiency: " + std::to_string(cvt->bucket_count * 100 / cvt->entry_count) + "%\n";
    // Without this check a shorter output would make the subtraction below wrap around.
    ASSERT_GE(out.size(), total.size());
    EXPECT_EQ(out.substr(out.size() - total.size()), total);
    expect("bss1 listenv x", LEX1_PositionalBeyond, "Positional argument not allowed: \"x\"\n");
}

// An empty count (a store that lost its entries) must not divide by zero.
TEST(Bss1, ListenvWithNoCountedEntry) {
    // The count is falsified in a child, so that the store of the other tests stays intact.
    const wxr_test::ChildResult r = wxr_test::RunInChild([] {
        WXRSS_cvt_t *cvt = WXRSS_LocateCVT("bss1_test", __LINE__);
        run("bss1 getenv PATH"); // the command is registered
        BSS1_GetLock(&cvt->store_lock);
        cvt->entry_count = 0;
        BSS1_ReleaseLock(&cvt->store_lock);
        const std::string out = "\n" + run("bss1 listenv").output;
        std::printf("%s", out.substr(out.rfind("Total")).c_str());
    });
    // Where the processor traps a division by zero, the child would die by a signal; the output
    // check covers the platforms that do not.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.output, "Total Variables: 0. Hash Efficiency: 0%\n");
}

TEST(Bss1, Info) {
    // The report is made by a direct call and must equal the command's output, so this test covers
    // the passing on of the report and not its layout.
    const std::string expected = printed([](BSS1_format_t *s) { BSS1_DisplayEnvironment(s); });
    expect("bss1 info", 0, expected);
    expect("bss1 info now", LEX1_PositionalBeyond, "Positional argument not allowed: \"now\"\n");
}

TEST(Bss1, Pstg) {
    // Allocating first makes sure that there is at least one block to list.
    BSS1_ProcessStg(100, 0);
    const Answer a = run("bss1 pstg");
    EXPECT_EQ(a.result, 0u);
    std::istringstream lines(a.output);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        ++n;
        EXPECT_TRUE(std::regex_match(line, std::regex("block [0-9A-F]+, ([0-9]+) of ([0-9]+) "
                                                      "bytes available")))
            << line;
    }
    EXPECT_GE(n, 1);
    expect("bss1 pstg k=v", LEX1_NoKeywords, "Keyword argument not allowed: \"k=v\"\n");
}

// A dump of exactly the state record: its last line, or the notice of the
// lines folded at its end, reaches the record's last byte.
TEST(Bss1, Dumpcvt) {
    const Answer a = run("bss1 dumpcvt");
    EXPECT_EQ(a.result, 0u);
    ASSERT_FALSE(a.output.empty());
    // The final line break is cut off so that the search finds the one before the last line. If
    // there is only one line, the search fails and npos + 1 wraps to 0, which takes the whole
    // text.
    const std::string body = a.output.substr(0, a.output.size() - 1);
    const std::string last = body.substr(body.rfind('\n') + 1);
    const uint64_t size = sizeof(WXRSS_cvt_t);
    std::smatch m;
    // The notice of folded lines ends with the offset just past the data, which is the size
    // itself. An ordinary line starts with the offset of its first byte, a multiple of 16: for a
    // size of 1000 that is 999 / 16 * 16 = 992, and for 1024 it is 1008.
    if (std::regex_match(last, m,
                         std::regex(" +\\*+  [0-9A-F]{8} - ([0-9A-F]{8}): Same as above  \\*+")))
        EXPECT_EQ(std::stoull(m[1], nullptr, 16), size) << last;
    else if (std::regex_match(last, m, std::regex("    ([0-9A-F]{8}) .*")))
        EXPECT_EQ(std::stoull(m[1], nullptr, 16), (size - 1) / 16 * 16) << last;
    else
        ADD_FAILURE() << "not a dump line: " << last;
    expect("bss1 dumpcvt all", LEX1_PositionalBeyond, "Positional argument not allowed: \"all\"\n");
}

TEST(Bss1, Dir) {
    char templ[] = "/tmp/wxr-bss1-dir-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    char real[PATH_MAX];
    // Links in the path are resolved first, so that the expected text holds the directory's real
    // path.
    ASSERT_NE(realpath(templ, real), nullptr);
    const std::string dir = real;
    std::ofstream(dir + "/a.txt") << "a";
    std::ofstream(dir + "/b.log") << "b";
    expect("bss1 dir '" + dir + "/*.txt'", 0,
           "directory listing for " + dir + "/*.txt\n'" + dir + "/a.txt'\n");
    // A failed listing still gives the result 0; only the output tells. The status is 6 for a
    // directory that does not exist and 4 for a wildcard before the last slash.
    expect("bss1 dir '" + dir + "/missing/*'", 0, "FSI1_NewList(6)\n");
    expect("bss1 dir '" + dir + "/*/x'", 0, "FSI1_NewList(4)\n");
    expect("bss1 dir", LEX1_PositionalNeeded, "Positional argument required\n");
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Bss1, AbendNeedsTheServicePoint) {
    char service_point[128];
    const uint64_t n = BSS1_Info(BSS1_INFO_SYSSVCPT, service_point, sizeof service_point);
    ASSERT_GT(n, 0u);
    // A length below the buffer's size shows that the text was not cut off.
    ASSERT_LT(n, sizeof service_point);
    const std::string right(service_point, n);
    std::string wrong = right;
    // Changes the last character whatever it is: x becomes y, and anything else becomes x.
    wrong.back() = wrong.back() == 'x' ? 'y' : 'x';

    // Three near misses: a wrong last character at the right length, one character too few and one
    // too many. Together they require a comparison of the whole text and its length.
    for (const std::string &text : {wrong, right.substr(0, right.size() - 1), right + "x"}) {
        const wxr_test::ChildResult r = wxr_test::RunInChild([&] {
            const Answer a = run("bss1 abend '" + text + "'");
            std::printf("%u %s", a.result, a.output.c_str());
        });
        EXPECT_EQ(r.signal, 0) << text;
        EXPECT_EQ(r.output, "0 Authorization failed\n") << text;
    }
    const wxr_test::ChildResult none = wxr_test::RunInChild([] {
        const Answer a = run("bss1 abend");
        std::printf("%u %s", a.result, a.output.c_str());
    });
    EXPECT_EQ(none.output, "16 Positional argument required\n");

    const wxr_test::ChildResult r = wxr_test::RunInChild([&] {
        struct rlimit none_core = {0, 0};
        setrlimit(RLIMIT_CORE, &none_core); // no core file from the test
        run("bss1 abend '" + right + "'");
        std::printf("still running\n");
    });
    // The signal proves the abend. Had the command returned, the child would have ended normally
    // and its line would be in the output.
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.output, "");
}

} // namespace
