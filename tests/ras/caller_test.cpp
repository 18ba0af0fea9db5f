// SPDX-License-Identifier: Apache-2.0
// Trace points of callers: a unit compiled in C with read-only texts, the
// library's own BSS1_GetEnv, and the fix-up of unit file names.
#include "support.h"
#include "c_unit.h"

#include <cstdlib>
#include <cstring>

using namespace ras_test;

namespace {

RAS1_UNIT("wxrtcal", "1.0", "TEST", 0, nullptr);

class Callers : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        RAS1_ENTRY(e, "settle", 0);
        settle(&e);
    }
    void SetUp() override { reset_classes(); }
    void TearDown() override { reset_classes(); }
};

TEST_F(Callers, CUnitWithReadOnlyTexts) {
    LogFile log;
    ASSERT_EQ(RAS1_SetClass(nullptr, RAS1_FLOW | RAS1_DETAIL), STC1_Warning);
    EXPECT_EQ(c_unit_work(21), 42);
    EXPECT_EQ(c_unit_work(1), 2);
    // The unit is known by its fixed-up name; its own text is untouched.
    const RAS1_unit_t *unit = c_unit_record();
    EXPECT_EQ(std::string(unit->file_name, unit->file_name_length), "caller.c");
    EXPECT_STREQ(c_unit_file_name, "SRC/Dir/Caller.C");
    EXPECT_EQ(unit->registered, 1u);

    std::vector<std::string> texts;
    for (const std::string &line : log.lines()) {
        std::smatch m;
        if (std::regex_match(line, m, first_header()))
            texts.push_back(m[4].str());
        else if (std::regex_match(line, m, further_header()))
            texts.push_back("+" + m[3].str());
    }
    // The first synchronisation of the unit with DETAIL on writes its
    // compiled record and the active classes.
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_TRUE(std::regex_match(
        texts[0],
        std::regex(
            R"(caller\.c,13,"c_unit_work"\) Compiled: [A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d)")))
        << texts[0];
    EXPECT_EQ(texts[1], "+     Level=2.3, Comp=CALLER");
    EXPECT_EQ(texts[2],
              "caller.c,13,\"c_unit_work\") Active RAS1 Classes: EVERYENTRY EVERYUNIT FLOW DETAIL");
    EXPECT_EQ(texts[3], "caller.c,16,\"c_unit_work\") Entry");
    EXPECT_EQ(texts[4], "caller.c,17,\"c_unit_work\") x=21");
    EXPECT_EQ(texts[5], "caller.c,18,\"c_unit_work\") Exit: 0x2A");
    EXPECT_EQ(texts[8], "caller.c,18,\"c_unit_work\") Exit: 0x2");
}

// BSS1_GetEnv's records, and never the value of a name that looks secret.
TEST_F(Callers, GetEnvHidesSecrets) {
    BSS1_SetEnv("WXR_TEST_PLAIN", 0, "visible", UINT64_MAX);
    BSS1_SetEnv("db_Password", 0, "hunter2", UINT64_MAX);
    BSS1_SetEnv("API_KEY_FILE", 0, "k", UINT64_MAX);
    LogFile log;
    ASSERT_EQ(RAS1_InterpretString("ERROR (unit=wxrssge ALL)", 24), STC1_Success);
    EXPECT_STREQ(BSS1_GetEnv("WXR_TEST_PLAIN", nullptr), "visible");
    EXPECT_STREQ(BSS1_GetEnv("db_Password", nullptr), "hunter2");
    EXPECT_STREQ(BSS1_GetEnv("API_KEY_FILE", nullptr), "k");
    EXPECT_STREQ(BSS1_GetEnv("WXR_TEST_NONE", "dflt"), "dflt");
    EXPECT_STREQ(BSS1_GetEnv("MY_TOKEN", "s3cret"), "s3cret");
    EXPECT_EQ(BSS1_GetEnv("WXR_TEST_NONE", nullptr), nullptr);

    std::vector<std::string> messages;
    for (const std::string &line : log.lines()) {
        const std::string rest = after_header(line);
        const size_t at = rest.find(") ");
        if (rest.rfind("wxrssge,", 0) != 0 || at == std::string::npos) continue;
        const std::string text = rest.substr(at + 2);
        if (text == "Entry" || text == "Exit" || text.rfind("Active", 0) == 0 ||
            text.rfind("Compiled", 0) == 0)
            continue;
        messages.push_back(text);
    }
    EXPECT_EQ(messages,
              (std::vector<std::string>{"WXR_TEST_PLAIN=\"visible\"", "db_Password=<hidden>",
                                        "API_KEY_FILE=<hidden>", "WXR_TEST_NONE=\"dflt\" (default)",
                                        "MY_TOKEN=<hidden> (default)", "WXR_TEST_NONE=\"\""}));
    EXPECT_EQ(log.text().find("hunter2"), std::string::npos);
    EXPECT_EQ(log.text().find("s3cret"), std::string::npos);
}

TEST(Fixup, FileNames) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"src/lib/WXRSSGE", "WXRSSGE"}, // lower-cased by the caller of the fix-up
        {"dir/", "dir/"},               // a separator at the end stays
        {"a/b/", "b/"},
        {"C:\\src\\Unit", "Unit"},
        {"x/y\\z", "z"},
        {"name  \t", "name"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WXRRA_FixupFilename(c.in), c.out) << c.in;
}

} // namespace
