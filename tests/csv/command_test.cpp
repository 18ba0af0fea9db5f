// SPDX-License-Identifier: Apache-2.0
// The csv1 command: every subcommand and message, and its argument errors.
#include <gtest/gtest.h>

#include "support.h"

#include "csv1.h"

#include <regex>
#include <string>

namespace {

using csv_test::Console;
using csv_test::Hex8;
using csv_test::Pointer;
using csv_test::TakeEvents;

// The address the loaded module's symbol has, looked up the platform's way.
void *symbol(const char *module, const char *name) {
    // RTLD_NOLOAD only finds a library that is already mapped, so this lookup can never load the
    // module itself; a module that is not loaded gives null.
    void *library = dlopen(csv_test::ModuleFile(module).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    void *address = dlsym(library, name);
    // The dlopen above took a reference of its own. Without giving it back the module would stay
    // mapped after the loader's last unload, and the destructor event would not come.
    dlclose(library);
    return address;
}

class CsvCommand : public testing::Test {
  protected:
    // The component registers its command when it is first used.
    void SetUp() override { csv_test::State(); }
    Console console;
};

// Follows one module through its whole life. The first load holds it throughout; the link and the
// unload each take a further load, which they give back themselves.
TEST_F(CsvCommand, LoadLinkListAndUnload) {
    const std::string head = "Module prefix is 'lib'\nModule suffix is '.so'\n";
    EXPECT_EQ(console.Run("csv1 status"), head);

    uint32_t rc = 1;
    // rc starts at 1, so a 0 afterwards must have been stored by the run.
    const std::string loaded = console.Run("csv1 load csvtm_probe", &rc);
    EXPECT_EQ(rc, 0u);
    std::smatch m;
    // The handle's value is not known beforehand, so a pattern captures its digits for the status
    // listing below. The assertion ends the test on a mismatch, as m[1] would then hold nothing
    // useful.
    ASSERT_TRUE(std::regex_match(loaded, m,
                                 std::regex("Load csvtm_probe successful, module handle is "
                                            "(0x[0-9A-F]{8})\n")))
        << loaded;
    const std::string handle = m[1].str();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"probe constructor", "probe wxrcs99"}));

    // This needs the module loaded, so it comes after the load; the link's message must show the
    // same address.
    void *link = symbol("csvtm_probe", "probe_link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(console.Run("csv1 link csvtm_probe probe_link", &rc),
              "Link csvtm_probe.probe_link successful, service at " + Pointer(link) + "\n");
    EXPECT_EQ(rc, 0u);
    // The module was loaded already, so the link causes no second constructor or wxrcs99 event.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"probe link"});
    EXPECT_EQ(console.Run("csv1 link csvtm_probe probe_nosuch", &rc),
              "Entry probe_nosuch not found in csvtm_probe failed, status 0x00000004\n");
    EXPECT_EQ(rc, 0u) << "the parse status, whatever the outcome";
    // Only probe_link is listed: the failed lookup of probe_nosuch leaves no entry behind.
    EXPECT_EQ(console.Run("csv1 status"),
              head + "Module csvtm_probe, File " + csv_test::ModuleFile("csvtm_probe") +
                  ", Handle " + handle + "\n    Entry probe_link, Service " + Pointer(link) + "\n");

    // The link gave its load back; unload gives back its own and the first.
    EXPECT_EQ(console.Run("csv1 unload csvtm_probe"), "Unload csvtm_probe successful\n");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"probe destructor"});
    EXPECT_EQ(console.Run("csv1 status"), head);
}

TEST_F(CsvCommand, FailuresOfEachSubcommand) {
    EXPECT_EQ(console.Run("csv1 load csvtm_nosuch"),
              "Load csvtm_nosuch failed, status " + Hex8(STC1_BadObject) + "\n");
    EXPECT_EQ(console.Run("csv1 load \"csvtm_probe/\""),
              "Load csvtm_probe/ failed, status " + Hex8(STC1_NotThere) + "\n");
    EXPECT_EQ(console.Run("csv1 link csvtm_nosuch anything"),
              "Load csvtm_nosuch failed, status " + Hex8(STC1_BadObject) + "\n");
    EXPECT_EQ(console.Run("csv1 unload csvtm_nosuch"),
              "Unload(load) csvtm_nosuch failed, status " + Hex8(STC1_BadObject) + "\n");
    // A module loaded by the unload itself has only that load to give back.
    EXPECT_EQ(console.Run("csv1 unload csvtm_probe"),
              "Unload(2) csvtm_probe failed, status " + Hex8(STC1_ProtocolError) + "\n");
    // The unload's own load is the only one, so its first give-back already removes the module and
    // the second finds the handle no longer valid. Despite the failure message nothing may stay
    // behind.
    EXPECT_FALSE(csv_test::Mapped(csv_test::ModuleFile("csvtm_probe")));
    EXPECT_EQ(csv_test::Blocks(), std::vector<std::string>{});
}

TEST_F(CsvCommand, ModulesLinkedIntoTheProgram) {
    // An entry may have a null address: the link then succeeds and reports NULL, which differs
    // from a name that is not in the table.
    const CSV1_entry_t entries[] = {{"none", nullptr}};
    const CSV1_module_t linked = {{nullptr, nullptr}, "linked", entries, 1};
    ASSERT_EQ(CSV1_Identify(&linked), STC1_Success);
    EXPECT_EQ(console.Run("csv1 link linked none"),
              "Link linked.none successful, service at NULL\n");
    EXPECT_EQ(console.Run("csv1 link linked other"),
              "Entry other not found in linked failed, status " + Hex8(STC1_NotThere) + "\n");
    EXPECT_EQ(console.Run("csv1 unload linked"), "Unload linked successful\n");
    // A module announced by the program has no file to close, so its block survives a successful
    // unload.
    EXPECT_EQ(csv_test::Blocks(), std::vector<std::string>{"linked ready"});
}

TEST_F(CsvCommand, ArgumentErrors) {
    const struct {
        const char *line;
        uint32_t result;
        const char *output;
    } cases[] = {
        {"csv1 load", LEX1_PositionalNeeded, "Positional argument required\n"},
        {"csv1 link csvtm_probe", LEX1_PositionalNeeded, "Positional argument required\n"},
        {"csv1 status extra", LEX1_PositionalBeyond,
         "Positional argument not allowed: \"extra\"\n"},
        {"csv1 load a b", LEX1_PositionalBeyond, "Positional argument not allowed: \"b\"\n"},
        {"csv1 load a=b", LEX1_NoKeywords, "Keyword argument not allowed: \"a=b\"\n"},
        {"csv1 unload (a b)", LEX1_ListNotAllowed, "Argument list not allowed: \"(a b)\"\n"},
    };
    for (const auto &c : cases) {
        uint32_t rc = 0;
        EXPECT_EQ(console.Run(c.line, &rc), c.output) << c.line;
        EXPECT_EQ(rc, c.result) << c.line;
    }
    // Every line fails while its arguments are parsed, before the loader is reached: even "csv1
    // load a b", whose first argument is fine, makes no block for a.
    EXPECT_EQ(csv_test::Blocks(), std::vector<std::string>{});
}

// Each segment is a header byte and its text: the low seven bits are the length, and the top bit
// means the line goes on in the next segment. The bytes 0x82 'a' 'b' 0x01 'c' thus give "abc" and
// one newline, with steps of 3 and 2 bytes.
uint32_t collect(void *argument, uint8_t *segments, uint64_t count) {
    auto *text = static_cast<std::string *>(argument);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t n = segments[0] & 0x7f;
        text->append(reinterpret_cast<char *>(segments + 1), n);
        if ((segments[0] & 0x80) == 0) text->push_back('\n');
        segments += 1 + n;
    }
    return STC1_Success;
}

// Dumps the same record twice, directly and through the command. The texts can only agree if
// nothing changes the record in between.
TEST_F(CsvCommand, DumpcvtDumpsTheStateRecord) {
    std::string expected;
    BSS1_format_t *stream = nullptr;
    ASSERT_EQ(BSS1_NewFormat(&stream, &expected, collect, 0, 0), STC1_Success);
    BSS1_Dump(stream, csv_test::State(), sizeof(WXRCS_cvt_t));
    // The stream is ended before the text is compared, so that the expected dump is complete.
    BSS1_EndFormat(stream);
    EXPECT_EQ(console.Run("csv1 dumpcvt"), expected);
    // Two empty dumps would also be equal, so this makes sure that there was something to compare.
    EXPECT_FALSE(expected.empty());
}

} // namespace
