// SPDX-License-Identifier: Apache-2.0
// The command registry: commands by prefix, subcommands by name, every
// message of a line, handler contexts, output queueing and fetching,
// registration and handle errors, the uses a line holds, and no storage.
#include <gtest/gtest.h>

#include "../ras/support.h"
#include "cmd/registry.h"
#include "failalloc.h"
#include "registry_support.h"
#include "res1.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using crf_test::Commands;
using crf_test::Console;

// The whole answer to bss1 without arguments, compared byte for byte, so a change to its
// subcommands or their descriptions has to be made here too. Names are right-aligned in 20
// columns.
const std::string bss1_usage = "Positional argument required\n"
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
                               "             listenv: Display resident VZ variables\n";

// The reverse of the order in which Commands() registers them. quiet and nul are absent because
// they have no description, and context, registered after count, is put in front by rtest_usage.
const std::string rtest_list = "               count: Count the runs\n"
                               "               lines: Print lines\n"
                               "                fail: Return 42\n"
                               "                 one: Take one argument\n"
                               "                echo: Echo the arguments\n";

// The message must end with its own line end; the one that starts the usage text then makes the
// blank line between them.
std::string rtest_usage(const std::string &message) {
    return message +
           "\nusage: rtest <subcommand> ...\n"
           "   or: rtest (<subcommand> ...) (<subcommand> ...) ...\n\n"
           "subcommand list:\n\n"
           "             context: Show the context\n" +
           rtest_list;
}

// One input line with the code it returns and everything it prints. The output is a std::string
// because some cases put it together from the usage texts above.
struct LineCase {
    const char *line;
    // With several lists this is the code of the last subcommand that ran: (fail) (echo z) gives
    // 0, (echo z) (fail) gives 42. An unknown subcommand ends the line and keeps the code so far,
    // so (fail) (nosuch) (echo z) gives 42 and never prints z.
    uint32_t result;
    std::string output;
};

class Lines : public testing::TestWithParam<LineCase> {};

TEST_P(Lines, GiveTheirOutputAndResult) {
    Commands();
    // A console of its own for each case, so no output is carried over from another line.
    Console console;
    uint32_t rc = 0;
    EXPECT_EQ(console.Run(GetParam().line, &rc), GetParam().output);
    EXPECT_EQ(rc, GetParam().result);
}

// Must stay below the usage texts: objects of one file are constructed in order, and these cases
// copy those strings. On prefixes: rte fits rtest, rtea and rteapot, and rtea still fits two
// names, so both are ambiguous, while rteap fits only rteapot. A first token that is not a command
// word is reported in the output but returns 0.
const LineCase line_cases[] = {
    // Commands by unique prefix, letter case ignored.
    {"b", 16, bss1_usage},
    {"bss", 16, bss1_usage},
    {"BSS1", 16, bss1_usage},
    {"r1", CRF1_NotFound, "Command r1 not found\n"},
    {"nosuch a b", CRF1_NotFound, "Command nosuch not found\n"},
    {"rte", CRF1_Ambiguous, "Command rte is ambiguous\n"},
    {"rtea", CRF1_Ambiguous, "Command rtea is ambiguous\n"}, // the exact name does not win
    {"rteap", 0, "rhandler:  subcommand=NULL\n"},
    {"r", CRF1_Ambiguous, "Command r is ambiguous\n"},
    {"RHAND x (y z) k=v", 0, "rhandler: x (y z) k subcommand=NULL\n"},
    // What is not a command word.
    {"", LEX1_EndOfInput, "LEX1_Token status code 2\n"},
    {"   \t ", LEX1_EndOfInput, "LEX1_Token status code 2\n"},
    {"12 rtest", 0, "LEX1_String status code 0,1,2,'12'\n"},
    {"'rtest' echo", 0, "LEX1_String status code 0,6,5,'rtest'\n"},
    {"(rtest)", 0, "LEX1_String status code 0,5,1,'('\n"},
    {"\"open", LEX1_UnclosedString, "LEX1_Token status code 6\n"},
    {"rtest (echo a", LEX1_Parenthesis, "LEX1_ArgList(7): rtest not found\n"},
    {"rte\xC3\xA9 x", 0, "LEX1_String status code 0,2,5,'rte\xC3\xA9'\n"},
    // Subcommands by their whole name.
    {"rtest", LEX1_PositionalNeeded, rtest_usage("Positional argument required\n")},
    {"rtest ech", 0, "subcommand ech not recognized\n"},
    {"rtest echoes", 0, "subcommand echoes not recognized\n"},
    {"rtest ECHO a 'b c' (d)", 0, "echo: a b c (d)\n"},
    {"rtest quiet x", 0, "echo: x\n"},
    {"rtest x=1", LEX1_NoKeywords, rtest_usage("Keyword argument not allowed: \"x=1\"\n")},
    {"rtest (echo a) (echo b)", 0, "echo: a\necho: b\n"},
    {"rtest ((echo a)) (echo b)", 0, "echo: a\n"},
    {"rtest one x one y", LEX1_PositionalBeyond, "Positional argument not allowed: \"one\"\n"},
    {"rtest (one x) (one y)", 0, "one: x\none: y\n"},
    {"rtest (fail) (echo z)", 0, "echo: z\n"},
    {"rtest (echo z) (fail)", 42, "echo: z\n"},
    {"rtest (fail) (nosuch) (echo z)", 42, "subcommand nosuch not recognized\n"},
    {"rtest (echo z) ()", LEX1_PositionalNeeded,
     "echo: z\n" + rtest_usage("Positional argument required\n")},
    {"rtest fail", 42, ""},
};

// The cases are numbered by their place in the table, so one inserted in the middle renames the
// tests after it.
INSTANTIATE_TEST_SUITE_P(Registry, Lines, testing::ValuesIn(line_cases));

// Commands are listed in the order of registration, unlike subcommands, which come newest first.
// The test has to run before those below that leave described commands such as rwith and rgone
// registered, since these would be listed too.
TEST(Registry, QuestionMarkListsTheCommandsWithDescriptionsInOrder) {
    Commands();
    // Registered without a description, so it must not show up in the list; rtea and rteapot are
    // left out for the same reason.
    ASSERT_EQ(CRF1_Register(nullptr, crf_test::whole, nullptr, "rnodescription", 0, nullptr, 0),
              CRF1_Success);
    Console console;
    // res1, ras1 and bss1 come first: their registrations ran at the first
    // call.
    EXPECT_EQ(console.Run("? ignored words"),
              "            res1: Display status of RES1 logical resource manager\n"
              "            ras1: Manage RAS1 (Reliability, Availablity, Servicability)\n"
              "            bss1: Manage BSS1 (Basic System Services)\n"
              "           rtest: Registry tests\n"
              "        rhandler: One handler\n");
}

TEST(Registry, HandlersGetTheirContexts) {
    Commands();
    Console console;
    char expected[128];
    // size is the size of the context structure. manager=1 says that the handler got the very
    // pointer given when rtest was registered, and ctx is the pointer given with this subcommand.
    std::snprintf(expected, sizeof expected, "size=32 manager=1 subcommand=ctx console=%08X\n",
                  console.handle());
    EXPECT_EQ(console.Run("rtest context"), expected);
}

// ---- output ----------------------------------------------------------------------

TEST(Registry, OutputQueuesUntilFetchedInLinesOfAtMost127) {
    Commands();
    Console console;
    const std::string word(200, 'w');
    uint64_t waiting = 0;
    EXPECT_EQ(console.Execute("rtest echo " + word, &waiting), 0u);
    // The 6 bytes of "echo: " and 121 of the word fill the first line to 127. The other 79 go to a
    // second line, so with both line ends 208 bytes are waiting.
    const std::string first = "echo: " + word.substr(0, 121) + "\n" + word.substr(121) + "\n";
    EXPECT_EQ(waiting, first.size());
    EXPECT_EQ(console.Execute("rtest lines t 3", &waiting), 0u);
    // The count is all that is queued, not only what the last line added: three lines of 4 bytes
    // bring 208 to 220.
    EXPECT_EQ(waiting, first.size() + 12);

    // Small pieces come in order until nothing is waiting.
    std::string out;
    // 7 does not divide 220, so pieces cross line ends and the last one holds only 3 bytes.
    char piece[7];
    uint64_t n = 0;
    uint32_t rc;
    while ((rc = CRF1_Fetch(console.handle(), piece, sizeof piece, &n)) == CRF1_Success) {
        EXPECT_LE(n, sizeof piece);
        out.append(piece, n);
    }
    EXPECT_EQ(rc, CRF1_NothingWaiting);
    // The count is set to 0 when nothing is waiting, so a caller does not see the size of the
    // previous piece.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(out, first + "t 0\nt 1\nt 2\n");
    // An empty queue is reported the same way for a buffer of size 0.
    EXPECT_EQ(CRF1_Fetch(console.handle(), piece, 0, &n), CRF1_NothingWaiting);
}

TEST(Registry, OutputOfManyBlocks) {
    Commands();
    Console console;
    uint64_t waiting = 0;
    // 5,000 lines come to 48,890 bytes.
    ASSERT_EQ(console.Execute("rtest lines line 5000", &waiting), 0u);
    std::string expected;
    for (int i = 0; i < 5000; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(waiting, expected.size());
    // Fetched while more is written: the ring taken, a new one started.
    std::string out;
    char buffer[3000];
    uint64_t n = 0;
    // Takes the first 3,000 bytes and leaves the rest queued, so that the next line writes behind
    // output that is only partly fetched.
    ASSERT_EQ(CRF1_Fetch(console.handle(), buffer, sizeof buffer, &n), CRF1_Success);
    out.append(buffer, n);
    ASSERT_EQ(console.Execute("rtest echo more"), 0u);
    out += console.Fetch();
    // The later output must follow all of the earlier output, with nothing lost or repeated where
    // the two fetches meet.
    EXPECT_EQ(out, expected + "echo: more\n");
}

// ---- registration and handles ------------------------------------------------------

TEST(Registry, RegistrationErrors) {
    const uint32_t rtest = Commands();
    uint32_t m = 0;
    // Names are compared without regard to letter case.
    EXPECT_EQ(CRF1_Register(&m, nullptr, nullptr, "RTEST", 0, "again", 0), CRF1_Duplicate);
    // A length of 5 takes only rTeSt from the text, which is rtest again. A length of 0, as in the
    // other calls, takes the name up to its NUL.
    EXPECT_EQ(CRF1_Register(&m, nullptr, nullptr, "rTeStX", 5, "again", 0), CRF1_Duplicate);
    EXPECT_EQ(CRF1_Subcommand(rtest, crf_test::echo, nullptr, "ECHO", 0, "x", 0), CRF1_Duplicate);
    EXPECT_EQ(CRF1_Subcommand(0, crf_test::echo, nullptr, "new", 0, "x", 0), CRF1_BadManager);
    Console console;
    // A console's handle is a live handle but of the wrong kind, and is refused just like 0.
    EXPECT_EQ(CRF1_Subcommand(console.handle(), crf_test::echo, nullptr, "new", 0, "x", 0),
              CRF1_BadManager);
    uint32_t handler = 0;
    ASSERT_EQ(CRF1_Register(&handler, crf_test::whole, nullptr, "rwith", 0, "x", 0), CRF1_Success);
    // A command has either one handler for everything or subcommands, not both.
    EXPECT_EQ(CRF1_Subcommand(handler, crf_test::echo, nullptr, "new", 0, "x", 0), CRF1_HasHandler);
    // Unregistered, the command goes and its name is free again.
    EXPECT_EQ(CRF1_Unregister(console.handle()), CRF1_BadManager);
    EXPECT_EQ(CRF1_Unregister(handler), CRF1_Success);
    // The handle is dead after the first call, so a second one is an error and does no harm.
    EXPECT_EQ(CRF1_Unregister(handler), CRF1_BadManager);
    EXPECT_EQ(console.Run("rwith"), "Command rwith not found\n");
    // Without a place for the handle this registration cannot be taken back here, so rwith stays
    // for the rest of the process.
    EXPECT_EQ(CRF1_Register(nullptr, crf_test::whole, nullptr, "rwith", 0, "x", 0), CRF1_Success);
    EXPECT_EQ(console.Run("rwith a"), "rhandler: a subcommand=NULL\n");
}

TEST(Registry, ConsoleHandleErrors) {
    const uint32_t rtest = Commands();
    uint64_t n = 0;
    char buffer[8];
    // No handle at all, a live handle of another kind, and a number that was not handed out: all
    // three calls have to refuse each of them.
    for (uint32_t bad : {0u, rtest, 0x12345678u}) {
        EXPECT_EQ(CRF1_Execute(bad, "rtest", 5, nullptr), CRF1_BadConsole);
        EXPECT_EQ(CRF1_Fetch(bad, buffer, sizeof buffer, &n), CRF1_BadConsole);
        EXPECT_EQ(CRF1_Delete(bad), CRF1_BadConsole);
    }
    uint32_t console = 0;
    ASSERT_EQ(CRF1_New(&console, nullptr), CRF1_Success);
    EXPECT_EQ(CRF1_Fetch(console, buffer, sizeof buffer, &n), CRF1_NothingWaiting);
    // Unfetched output goes with the console.
    EXPECT_EQ(CRF1_Execute(console, "rtest echo left", 15, nullptr), 0u);
    EXPECT_EQ(CRF1_Delete(console), CRF1_Success);
    EXPECT_EQ(CRF1_Delete(console), CRF1_BadConsole);
    // A deleted console is refused before its line is looked at.
    EXPECT_EQ(CRF1_Execute(console, "rtest", 5, nullptr), CRF1_BadConsole);
}

// The uses a line takes are given back on every path, so that a deleted
// console or an unregistered command goes at once.
TEST(Registry, EveryPathGivesBackItsUses) {
    Commands();
    uint32_t m = 0;
    ASSERT_EQ(CRF1_Register(&m, nullptr, nullptr, "rgone", 0, "x", 0), CRF1_Success);
    ASSERT_EQ(CRF1_Subcommand(m, crf_test::echo, nullptr, "echo", 0, "x", 0), CRF1_Success);
    uint32_t console = 0;
    ASSERT_EQ(CRF1_New(&console, nullptr), CRF1_Success);
    // Each line leaves CRF1_Execute at a different point: an unclosed parenthesis, a keyword, an
    // unknown subcommand, a missing argument and a handler that runs.
    for (const char *line : {"rgone (echo", "rgone x=", "rgone nosuch", "rgone", "rgone echo a"})
        CRF1_Execute(console, line, std::strlen(line), nullptr);
    char buffer[4096];
    uint64_t n = 0;
    // Shows that the lines did produce output, so the paths above were really taken.
    EXPECT_EQ(CRF1_Fetch(console, buffer, sizeof buffer, &n), CRF1_Success);
    EXPECT_EQ(CRF1_Unregister(m), CRF1_Success);
    EXPECT_EQ(CRF1_Delete(console), CRF1_Success);
    // Both are gone, not merely scheduled.
    void *object = nullptr;
    // A use kept by one of the lines would leave the object in place until it was given back, and
    // the handle would still lead to something.
    EXPECT_EQ(RES1_Use(m, RES1_HANDLE_ACTIVE, &object), STC1_NotThere);
    EXPECT_EQ(RES1_Use(console, RES1_HANDLE_ACTIVE, &object), STC1_NotThere);
    // The name is free again as well, which it would not be if the old command were still
    // registered.
    EXPECT_EQ(CRF1_Register(nullptr, crf_test::whole, nullptr, "rgone", 0, "x", 0), CRF1_Success);
}

// A command whose handle no longer validates is not run, even while it is
// still listed.
TEST(Registry, ACommandWhoseHandleIsRevokedIsNotRun) {
    Commands();
    uint32_t m = 0;
    ASSERT_EQ(CRF1_Register(&m, crf_test::whole, nullptr, "rrevoked", 0, "x", 0), CRF1_Success);
    RES1_Drop(m); // one use too many: a use count error revokes the handle
    Console console;
    // The prefix still finds the command in the list, but taking a use of it fails, and the user
    // gets the same answer as for an unknown name.
    EXPECT_EQ(console.Run("rrevoked a"), "Command rrevoked not found\n");
}

// A handler may unregister its own command or delete its own console: both
// stay until the line ends.
uint32_t unregister_self(LEX1_list_t *, BSS1_format_t *stream, CRF1_context_t *context) {
    // The manager context points to the variable that holds the command's own handle, which is how
    // the handler can name itself.
    const uint32_t manager = *static_cast<uint32_t *>(context->manager_context);
    BSS1_PrintFormat(stream, "unregister: %u\n", CRF1_Unregister(manager));
    // Both calls report 0 although this line is still using the command and the console; the
    // removal waits until the line gives back its uses.
    BSS1_PrintFormat(stream, "delete: %u\n", CRF1_Delete(context->console));
    BSS1_PrintFormat(stream, "still here\n");
    return 0;
}

TEST(Registry, AHandlerRemovingItsCommandAndConsoleFinishesItsLine) {
    // Static because the registered command keeps a pointer to it. CRF1_Register fills it in, and
    // the handler reads it only when a line runs.
    static uint32_t m = 0;
    ASSERT_EQ(CRF1_Register(&m, unregister_self, &m, "rself", 0, "x", 0), CRF1_Success);
    uint32_t console = 0;
    ASSERT_EQ(CRF1_New(&console, nullptr), CRF1_Success);
    uint64_t waiting = 0;
    EXPECT_EQ(CRF1_Execute(console, "rself", 5, &waiting), 0u);
    // The output is still counted for the caller, 35 bytes, although the console it was written to
    // has been deleted by then.
    EXPECT_EQ(waiting, std::strlen("unregister: 0\ndelete: 0\nstill here\n"));
    // The console went with the line's use.
    char buffer[64];
    uint64_t n = 0;
    EXPECT_EQ(CRF1_Fetch(console, buffer, sizeof buffer, &n), CRF1_BadConsole);
    // The first console no longer exists, so a second one is needed to see that the command is
    // gone too.
    Console other;
    EXPECT_EQ(other.Run("rself"), "Command rself not found\n");
}

// ---- trace points ---------------------------------------------------------------------

// "unit function text" of each record in the log.
std::vector<std::string> records(ras_test::LogFile &log) {
    std::vector<std::string> out;
    for (const std::string &line : log.lines()) {
        const std::string rest = ras_test::after_header(line);
        // The unit ends at the first comma and the function name stands between the first quote
        // and the first quote, parenthesis and blank. A line lacking one of these marks is not a
        // trace record of this form and is passed over.
        const size_t comma = rest.find(','), quote = rest.find('"'), end = rest.find("\") ");
        if (comma == std::string::npos || quote == std::string::npos || end == std::string::npos)
            continue;
        // The 3 skips the closing quote, parenthesis and blank, so what remains is the text, such
        // as Entry or Exit: 0x0.
        out.push_back(rest.substr(0, comma) + " " + rest.substr(quote + 1, end - quote - 1) + " " +
                      rest.substr(end + 3));
    }
    return out;
}

TEST(Registry, EveryOperationTracesItsEntryAndItsResult) {
    Commands();
    ras_test::LogFile log;
    const char setting[] = "(unit=wxrcr FLOW)";
    // The unit is given as a prefix that covers wxrcrr1, wxrcreg and the others expected below.
    // Tracing starts after Commands(), so the registrations made there are not in the log.
    ASSERT_EQ(RAS1_InterpretString(setting, sizeof setting - 1), STC1_Success);
    uint32_t m = 0, console = 0;
    char buffer[64];
    uint64_t n = 0;
    CRF1_Register(&m, nullptr, nullptr, "rtraced", 0, "x", 0);
    CRF1_Subcommand(m, crf_test::echo, nullptr, "echo", 0, "x", 0);
    CRF1_Unregister(m);
    CRF1_New(&console, nullptr);
    // The unknown name makes a result other than 0, the 0xA in the log, and leaves a 25-byte
    // message queued for the first fetch.
    CRF1_Execute(console, "nosuch", 6, nullptr);
    CRF1_Fetch(console, buffer, sizeof buffer, &n);
    // The first fetch had room for the whole message, so this one finds nothing and traces 0xD.
    CRF1_Fetch(console, buffer, sizeof buffer, &n);
    CRF1_Delete(console);
    const char reset[] = "(unit=wxrcr ANY)";
    // Put back before the log is read, so that later tests run without this tracing.
    RAS1_InterpretString(reset, sizeof reset - 1);
    // The records nest as the calls do: WXRCR_Register runs inside CRF1_Register, and each
    // destructor inside the call that gives up the last use, so the order of the list is part of
    // the check.
    EXPECT_EQ(records(log), (std::vector<std::string>{
                                "wxrcrr1 CRF1_Register Entry",
                                "wxrcreg WXRCR_Register Entry",
                                "wxrcreg WXRCR_Register Exit: 0x0",
                                "wxrcrr1 CRF1_Register Exit: 0x0",
                                "wxrcrs1 CRF1_Subcommand Entry",
                                "wxrcrs1 CRF1_Subcommand Exit: 0x0",
                                "wxrcru1 CRF1_Unregister Entry",
                                "wxrcrmd WXRCR_ManagerDestructor Entry",
                                "wxrcrmd WXRCR_ManagerDestructor Exit",
                                "wxrcru1 CRF1_Unregister Exit: 0x0",
                                "wxrcrn1 CRF1_New Entry",
                                "wxrcrn1 CRF1_New Exit: 0x0",
                                "wxrcre1 CRF1_Execute Entry",
                                "wxrcre1 CRF1_Execute Exit: 0xA",
                                "wxrcrf1 CRF1_Fetch Entry",
                                "wxrcrf1 CRF1_Fetch Exit: 0x0",
                                "wxrcrf1 CRF1_Fetch Entry",
                                "wxrcrf1 CRF1_Fetch Exit: 0xD",
                                "wxrcrd1 CRF1_Delete Entry",
                                "wxrcrcd WXRCR_ConsoleDestructor Entry",
                                "wxrcrcd WXRCR_ConsoleDestructor Exit",
                                "wxrcrd1 CRF1_Delete Exit: 0x0",
                            }));
}

// ---- no storage ----------------------------------------------------------------------

// Nothing the test itself allocates may run while a failure is armed: names
// are made beforehand and output goes to a fixed buffer.
TEST(Registry, NoStorage) {
    const uint32_t rtest = Commands(); // the registry exists before the failures
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i)
        names.push_back("rshort" + std::to_string(i));
    // Shared by the two loops below so that no attempt reuses a name. A name left over from a
    // successful attempt would otherwise give CRF1_Duplicate, which neither loop accepts. The 200
    // names must last for both.
    size_t next = 0;

    uint32_t console = 0;
    EXPECT_GT(wxr_test::ForEachAllocationFailure([&](int64_t) {
                  const uint32_t rc = CRF1_New(&console, nullptr);
                  // An attempt that gets through removes its console again, so each attempt starts
                  // from the same state.
                  if (rc == CRF1_Success) return CRF1_Delete(console) == CRF1_Success;
                  return rc == CRF1_NoStorage || rc == CRF1_ResourceFailed || rc == CRF1_NoFormat;
              }),
              0);

    EXPECT_GT(wxr_test::ForEachAllocationFailure([&](int64_t) {
                  uint32_t m = 0;
                  // Either the command is registered and can be unregistered, or the call reports
                  // the shortage; no other code is accepted.
                  const uint32_t rc =
                      CRF1_Register(&m, nullptr, nullptr, names[next++].c_str(), 0, "x", 0);
                  if (rc == CRF1_Success) return CRF1_Unregister(m) == CRF1_Success;
                  return rc == CRF1_NoStorage || rc == CRF1_ResourceFailed;
              }),
              0);

    EXPECT_GT(wxr_test::ForEachAllocationFailure([&](int64_t) {
                  // Subcommands added here stay on rtest. Without a description they do not appear
                  // in its usage text, so the expected texts above still hold.
                  const uint32_t rc = CRF1_Subcommand(rtest, crf_test::echo, nullptr,
                                                      names[next++].c_str(), 0, nullptr, 0);
                  return rc == CRF1_Success || rc == CRF1_NoStorage;
              }),
              0);

    // A line: the scanner, its texts, the argument list and the output
    // blocks; output that finds no block is dropped. The handlers' own
    // strings allocate too, so only the line's results are checked here.
    Console c;
    static char buffer[4096];
    static const char line[] = "rtest (one a) (lines x 2)";
    const char expected[] = "one: a\nx 0\nx 1\n";
    const int64_t n = wxr_test::ForEachAllocationFailure([&](int64_t) {
        const uint32_t rc = CRF1_Execute(c.handle(), line, sizeof line - 1, nullptr);
        uint64_t got = 0, total = 0;
        // Fetches until nothing is waiting, which also leaves the console empty for the next
        // attempt.
        while (CRF1_Fetch(c.handle(), buffer + total, sizeof buffer - total, &got) == 0)
            total += got;
        // A line may succeed and still have lost output. All 15 bytes must match the expected
        // text, fewer are accepted as dropped blocks, and more are an error.
        if (rc == 0)
            return total == sizeof expected - 1 ? std::memcmp(buffer, expected, total) == 0
                                                : total < sizeof expected - 1;
        // A line that does not succeed must say that the scanner or its storage failed.
        return rc == CRF1_ScannerFailed || rc == LEX1_NoTokenStorage || rc == LEX1_NoStorage;
    });
    EXPECT_GT(n, 0);
    // Fails the very first allocation of the line, which belongs to the scanner, so no command is
    // looked up.
    wxr_test::FailAllocation(0);
    EXPECT_EQ(CRF1_Execute(c.handle(), line, sizeof line - 1, nullptr), CRF1_ScannerFailed);
    // Disarmed before c.Fetch(), which builds a string and so may allocate storage of its own.
    EXPECT_TRUE(wxr_test::Disarm());
    EXPECT_EQ(c.Fetch(), "Status code 7 returned from LEX1_Scan\n");
}

} // namespace
