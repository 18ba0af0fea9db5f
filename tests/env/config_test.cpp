// SPDX-License-Identifier: Apache-2.0
// Configuration variables and the environment report.
#include <gtest/gtest.h>

#include "bss1.h"
#include "env/internal.h"
#include "failalloc.h"

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

// What the handler was given, call by call. The values are copies; the buffers are the registry's
// own addresses, kept to see when a buffer is replaced. The answer is what the handler returns
// next, so a test can switch between accepting and rejecting. The registry passes this object's
// address back on each set, so it must outlive the last set of its variable.
struct seen_t {
    std::vector<std::string> values;
    std::vector<const char *> buffers;
    std::string name;
    uint32_t answer = STC1_Success;
};

// The value has both a length and a terminator after it, and the handler relies on each. It copies
// the text because a later set may write into the same buffer.
uint32_t record(BSS1_format_t *, const char *name, void *argument, const char *value,
                uint64_t length) {
    auto *seen = static_cast<seen_t *>(argument);
    seen->name = name;
    seen->values.emplace_back(value, length);
    seen->buffers.push_back(value);
    EXPECT_EQ(value[length], '\0');
    return seen->answer;
}

// In LEVEL=WXR_LEVEL the part before the equal sign is the variable and the part after it an
// environment variable to read. Both are unset here, which leaves the default 3.
TEST(EnvConfig, FirstValueFromTheDefault) {
    unsetenv("LEVEL");
    unsetenv("WXR_LEVEL");
    seen_t seen;
    EXPECT_EQ(BSS1_ConfigRegister("LEVEL=WXR_LEVEL", "3", record, &seen), STC1_Success);
    ASSERT_EQ(seen.values.size(), 1u);
    EXPECT_EQ(seen.values[0], "3");
    EXPECT_EQ(seen.name, "LEVEL");
    // Setting and querying match the case of a name exactly, but registration does not: level is
    // not found here, yet it counts as a duplicate of LEVEL below.
    EXPECT_EQ(BSS1_ConfigSet(nullptr, "level", "4", 1), STC1_NotThere);
    EXPECT_EQ(BSS1_ConfigRegister("level", "9", record, &seen), STC1_Duplicate);
    EXPECT_EQ(seen.values.size(), 1u) << "a duplicate does not call the handler";
    const char *value = nullptr;
    // The odd starting values show that the query really writes the length and the status.
    uint64_t length = 99;
    uint32_t status = 99;
    EXPECT_EQ(BSS1_ConfigQuery("LEVEL", &value, &length, &status), STC1_Success);
    EXPECT_STREQ(value, "3");
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(status, STC1_Success);
    EXPECT_EQ(BSS1_ConfigQuery("level", &value, &length, &status), STC1_NotThere);
    // Each output pointer may be null, which turns the query into a test for existence.
    EXPECT_EQ(BSS1_ConfigQuery("LEVEL", nullptr, nullptr, nullptr), STC1_Success);
}

// The environment value 5 wins over the default 3. LEVEL must not be registered yet, so this test
// needs a process in which the one above has not run; otherwise registration would return
// STC1_Duplicate.
TEST(EnvConfig, FirstValueFromTheAlternative) {
    unsetenv("LEVEL");
    setenv("WXR_LEVEL", "5", 1);
    seen_t seen;
    EXPECT_EQ(BSS1_ConfigRegister("LEVEL=WXR_LEVEL", "3", record, &seen), STC1_Success);
    ASSERT_EQ(seen.values.size(), 1u);
    EXPECT_EQ(seen.values[0], "5");
}

// A null default gives a variable with an empty text, not a null value. Only a null name is
// refused.
TEST(EnvConfig, EmptyValuesAreTheEmptyText) {
    seen_t seen;
    EXPECT_EQ(BSS1_ConfigRegister("WXRT_CFG_EMPTY", nullptr, record, &seen), STC1_Success);
    const char *value = nullptr;
    uint64_t length = 9;
    EXPECT_EQ(BSS1_ConfigQuery("WXRT_CFG_EMPTY", &value, &length, nullptr), STC1_Success);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(BSS1_ConfigRegister(nullptr, nullptr, record, &seen), STC1_BadArgument);
}

TEST(EnvConfig, TheNameBeforeTheFirstEqualSignMayBeEmpty) {
    // "=X" names the variable "" and takes its first value from X.
    setenv("WXRT_CFG_X", "from-x", 1);
    seen_t seen;
    EXPECT_EQ(BSS1_ConfigRegister("=WXRT_CFG_X", "dflt", record, &seen), STC1_Success);
    ASSERT_EQ(seen.values.size(), 1u);
    EXPECT_EQ(seen.values[0], "from-x");
    EXPECT_EQ(seen.name, "");
    // A text without an equal sign is all name, so the empty text means the same variable as
    // above.
    EXPECT_EQ(BSS1_ConfigRegister("", "other", record, &seen), STC1_Duplicate);
    EXPECT_EQ(BSS1_ConfigSet(nullptr, "", "new", 3), STC1_Success);
    const char *value = nullptr;
    EXPECT_EQ(BSS1_ConfigQuery("", &value, nullptr, nullptr), STC1_Success);
    EXPECT_STREQ(value, "new");
    uint32_t index = 0;
    const char *name = nullptr;
    // The newest variable is enumerated first, so the empty name comes at once.
    EXPECT_EQ(BSS1_ConfigEnum(&index, &name), STC1_Success);
    EXPECT_STREQ(name, "");
}

TEST(EnvConfig, BuffersGrowAndHandedOutValuesStay) {
    seen_t seen;
    ASSERT_EQ(BSS1_ConfigRegister("WXRT_CFG_BUF", "short", record, &seen), STC1_Success);
    const std::string longer(200, 'L');
    // The first buffer was made for 5 characters and cannot hold 200. The one that replaces it has
    // room for tiny, so the next set writes into it in place.
    EXPECT_EQ(BSS1_ConfigSet(nullptr, "WXRT_CFG_BUF", longer.c_str(), longer.size()), STC1_Success);
    EXPECT_NE(seen.buffers[1], seen.buffers[0]) << "a longer value replaces the buffer";
    EXPECT_EQ(BSS1_ConfigSet(nullptr, "WXRT_CFG_BUF", "tiny", 4), STC1_Success);
    EXPECT_EQ(seen.buffers[2], seen.buffers[1]) << "a shorter one reuses it";
    EXPECT_EQ(seen.values[2], "tiny");

    const char *queried = nullptr;
    // From this query on, the caller holds the buffer, so the next set must use another one.
    // Passing a value to the handler does not protect it in this way: the set before reused a
    // buffer that the handler had seen.
    ASSERT_EQ(BSS1_ConfigQuery("WXRT_CFG_BUF", &queried, nullptr, nullptr), STC1_Success);
    EXPECT_EQ(BSS1_ConfigSet(nullptr, "WXRT_CFG_BUF", "next", 4), STC1_Success);
    EXPECT_STREQ(queried, "tiny") << "a value handed out is never rewritten";
    const char *now = nullptr;
    ASSERT_EQ(BSS1_ConfigQuery("WXRT_CFG_BUF", &now, nullptr, nullptr), STC1_Success);
    EXPECT_STREQ(now, "next");
    // Only the given length counts.
    EXPECT_EQ(BSS1_ConfigSet(nullptr, "WXRT_CFG_BUF", "abcdef", 3), STC1_Success);
    EXPECT_EQ(seen.values.back(), "abc");
}

TEST(EnvConfig, RejectedValuesStayStoredWithTheirStatus) {
    seen_t seen;
    ASSERT_EQ(BSS1_ConfigRegister("WXRT_CFG_REJ", "good", record, &seen), STC1_Success);
    // From here on the handler rejects. The new value replaces the old one regardless, and the
    // handler's status stays with it until a set is accepted.
    seen.answer = STC1_BadArgument;
    EXPECT_EQ(BSS1_ConfigSet(nullptr, "WXRT_CFG_REJ", "bad", 3), STC1_BadArgument);
    const char *value = nullptr;
    uint32_t status = 0;
    EXPECT_EQ(BSS1_ConfigQuery("WXRT_CFG_REJ", &value, nullptr, &status), STC1_Success);
    EXPECT_STREQ(value, "bad");
    EXPECT_EQ(status, STC1_BadArgument);
    seen.answer = STC1_Success;
    EXPECT_EQ(BSS1_ConfigSet(nullptr, "WXRT_CFG_REJ", "good", 4), STC1_Success);
    EXPECT_EQ(BSS1_ConfigQuery("WXRT_CFG_REJ", &value, nullptr, &status), STC1_Success);
    EXPECT_EQ(status, STC1_Success);
}

TEST(EnvConfig, EnumerationIsNewestFirst) {
    seen_t seen;
    for (const char *name : {"WXRT_E1", "WXRT_E2", "WXRT_E3"})
        ASSERT_EQ(BSS1_ConfigRegister(name, "", record, &seen), STC1_Success);
    uint32_t index = 0;
    const char *name = nullptr;
    std::vector<std::string> names;
    while (BSS1_ConfigEnum(&index, &name) == STC1_Success)
        names.push_back(name);
    // The variables registered by start-up (RES1_DEBUG, through the bss1
    // command's registration) are older and come after these.
    ASSERT_GE(names.size(), 3u);
    // Only the first three names are compared, since the older ones depend on what start-up
    // registered.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"WXRT_E3", "WXRT_E2", "WXRT_E1"}));
    // Each call advances the index, the failing one too. With four variables there are four
    // successes and one failure, which leaves 5, and one more call makes it 6.
    EXPECT_EQ(index, names.size() + 1);
    EXPECT_EQ(BSS1_ConfigEnum(&index, &name), STC1_Warning);
    EXPECT_EQ(index, names.size() + 2);
}

// Accepts each value, so a failure status in the test below comes from an allocation and not from
// the handler.
uint32_t count_calls(BSS1_format_t *, const char *, void *argument, const char *, uint64_t) {
    ++*static_cast<int *>(argument);
    return STC1_Success;
}

TEST(EnvConfig, NoMemory) {
    int calls = 0;
    // The state and the thread number exist before any allocation fails.
    BSS1_ThreadID();
    ASSERT_EQ(BSS1_ConfigQuery("WXRT_NONE", nullptr, nullptr, nullptr), STC1_NotThere);
    int64_t n = 0;
    std::string name;
    // Each round makes a later allocation fail, until a registration finishes before the failure
    // is due; Disarm tells whether it struck. A new name is needed each time because a
    // registration can succeed in spite of a failed allocation, and its name would then be a
    // duplicate.
    for (;; ++n) {
        // The name is built before the failure is armed, so that the test's own allocation is not
        // the one to fail.
        name = "WXRT_OOM_" + std::to_string(n);
        wxr_test::FailAllocation(n);
        const uint32_t status = BSS1_ConfigRegister(name.c_str(), "value", count_calls, &calls);
        const bool failed = wxr_test::Disarm();
        if (!failed) {
            EXPECT_EQ(status, STC1_Success);
            break;
        }
        EXPECT_TRUE(status == STC1_Shortage || status == STC1_Success) << n << ' ' << status;
    }
    // Far longer than the registered value, so storing it needs a new buffer. The variable is the
    // one that the last round above registered.
    const std::string big(100000, 'B');
    for (n = 0;; ++n) {
        wxr_test::FailAllocation(n);
        const uint32_t status = BSS1_ConfigSet(nullptr, name.c_str(), big.c_str(), big.size());
        const bool failed = wxr_test::Disarm();
        if (!failed) {
            EXPECT_EQ(status, STC1_Success);
            break;
        }
        EXPECT_EQ(status, STC1_Shortage);
        uint32_t kept = 0;
        const char *value = nullptr;
        BSS1_ConfigQuery(name.c_str(), &value, nullptr, &kept);
        // The shortage is returned to the caller and also kept as the variable's status, where a
        // later query finds it.
        EXPECT_EQ(kept, STC1_Shortage);
    }
}

// ---- environment report --------------------------------------------------

uint32_t collect(void *argument, const char *text, uint64_t length) {
    if (text != nullptr) static_cast<std::string *>(argument)->append(text, length);
    return STC1_Success;
}

std::string report() {
    std::string out;
    BSS1_format_t *stream = nullptr;
    EXPECT_EQ(BSS1_BeginFormat(&stream, &out, collect), STC1_Success);
    BSS1_DisplayEnvironment(stream);
    BSS1_EndFormat(stream);
    return out;
}

// One variable is unset and the other set, to see both forms of the line. The 40 characters of the
// argument are too long for the 20-column value field, so they get a line of their own; the
// program's path is not among the arguments.
TEST(EnvDisplay, Layout) {
    unsetenv("WXR_RAS1");
    setenv("WXR_RAS1_LOG", "dir=/tmp", 1);
    const std::string args(40, 'a');
    char *argv[] = {const_cast<char *>("/x/prog"), const_cast<char *>(args.c_str()), nullptr};
    int32_t argc = 2;
    BSS1_Main(&argc, argv, "task1");
    const std::string out = report();

    char pid[32];
    std::snprintf(pid, sizeof pid, "%lu", static_cast<unsigned long>(getpid()));
    char node[256];
    const uint64_t node_length = BSS1_Info(BSS1_INFO_SYSID, node, sizeof node);
    // Task Name (5 characters) pairs up with whatever short value precedes it.
    EXPECT_NE(out.find("       Task Name: task1"), std::string::npos) << out;
    EXPECT_NE(out.find("       Arguments: " + args + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  MAC1_ENV Macro: 0xE326"), std::string::npos) << out;
    EXPECT_NE(out.find("        WXR_RAS1: <not specified>\n    WXR_RAS1_LOG: dir=/tmp\n"),
              std::string::npos)
        << out;
    // The system name shares its line with the process number only if it fits the 20 columns. An
    // empty name is not shown and a longer one changes the layout, so the first line is left
    // unchecked in those cases.
    if (node_length >= 1 && node_length <= 20) {
        char first[512];
        std::snprintf(first, sizeof first, "%16s: %-20s%18s: %s\n", "System Name", node,
                      "Process ID", pid);
        EXPECT_EQ(out.substr(0, std::strlen(first)), first) << out;
    }
    // Every line is one or two label: value items, or a long value.
    std::regex line("( {0,15}[A-Za-z0-9_ ]+: .*)?");
    size_t start = 0;
    // Goes from one line break to the next; text after the last one would leave start short of the
    // end.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_TRUE(std::regex_match(out.substr(start, end - start), line)) << out;
    EXPECT_EQ(start, out.size()) << "the report ends with a newline";
    EXPECT_EQ(out.find("Job Name"), std::string::npos) << "empty values are not shown";
}

} // namespace
