// SPDX-License-Identifier: Apache-2.0
// Parameter files: logical lines from files and from standard input, their
// physical line numbers, long lines, failures of the stream and of memory.
#include "prm1.h"

#include "child.h"
#include "failalloc.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

struct Line {
    std::string text;
    uint64_t number;
    bool operator==(const Line &) const = default;
};

void PrintTo(const Line &l, std::ostream *os) {
    *os << l.number << ":\"" << l.text << "\"";
}

// A file of the test's own in a directory of its own, removed at the end.
class ParameterFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/wxr-prm-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        path_ = dir_ + "/agent.prm";
    }
    void TearDown() override {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }

    const char *Write(const std::string &content) {
        FILE *f = std::fopen(path_.c_str(), "w");
        EXPECT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return path_.c_str();
    }

    std::string dir_, path_;
};

// Every logical line until the first result that is not PRM1_Success, which
// must be the end; checks the text's terminator on the way.
std::vector<Line> ReadAll(PRM1_handle_t *h) {
    std::vector<Line> lines;
    char *text;
    uint64_t length, number;
    uint32_t rc;
    while ((rc = PRM1_ReadFile(h, &text, &length, &number)) == PRM1_Success) {
        EXPECT_EQ(text[length], '\0');
        lines.push_back({std::string(text, length), number});
    }
    EXPECT_EQ(rc, PRM1_EndOfFile);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(number, 0u);
    return lines;
}

uint64_t PhysicalLines(const std::string &content) {
    uint64_t n = 0;
    for (char c : content)
        n += c == '\n';
    return n + (!content.empty() && content.back() != '\n');
}

struct Case {
    const char *name;
    std::string content;
    std::vector<Line> lines;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

const std::string long_line(1000, 'k');

const Case cases[] = {
    {"Continuation", "a \\\n  b\nc\n", {{"a   b", 1}, {"c", 3}}},
    {"ContinuationChain", "a\\\nb\\\n\\\nc\nd\n", {{"abc", 1}, {"d", 5}}},
    {"TwoBackslashesKept", "a\\\\\nb\n", {{"a\\\\", 1}, {"b", 2}}},
    {"ThreeBackslashesContinue", "a\\\\\\\nb\n", {{"a\\\\b", 1}}},
    {"BackslashBeforeBlanks", "a\\  \nb\n", {{"ab", 1}}},
    {"BlankLinesSkipped", "\n  \t \na\n\n   \nb\n", {{"a", 3}, {"b", 6}}},
    {"TrailingWhiteSpaceDropped", "key = v \t\r\n x\f\v\r\n", {{"key = v", 1}, {" x", 2}}},
    {"EmptyFile", "", {}},
    {"OnlyBlankLines", "\n \n\t\n", {}},
    {"LastLineWithoutLineEnd", "a\nlast  ", {{"a", 1}, {"last  ", 2}}},
    {"LastLineBackslashKept", "a\nb\\", {{"a", 1}, {"b\\", 2}}},
    {"LastLineContinued", "a \\\n  b  ", {{"a   b  ", 1}}},
    {"LastLineBlank", "a\n   ", {{"a", 1}}},
    {"ContinuationAtEnd", "a \\\n", {{"a ", 1}}},
    {"ContinuationIntoBlankLine", "a \\\n\nb\n", {{"a", 1}, {"b", 3}}},
    {"LoneBackslashThenBlankLines", "\\\n\n \nabc\n", {{"abc", 4}}},
    {"BlanksBeforeBackslashKept", "   \\\n  x\n", {{"     x", 1}}},
    {"NulInLine", "a\0b \nc\n"s, {{"a\0b"s, 1}, {"c", 2}}},
    {"LongLine", long_line + "  \nz\n", {{long_line, 1}, {"z", 2}}},
    {"LongContinuedLine", long_line + "\\\n" + long_line + "\n", {{long_line + long_line, 1}}},
};

class Cases : public ParameterFile, public ::testing::WithParamInterface<Case> {};

TEST_P(Cases, LogicalLinesAndTheirNumbers) {
    const Case &c = GetParam();
    PRM1_handle_t *h = nullptr;
    ASSERT_EQ(PRM1_OpenFile(&h, Write(c.content)), PRM1_Success);
    EXPECT_EQ(ReadAll(h), c.lines);
    EXPECT_EQ(h->line_count, PhysicalLines(c.content));
    // The end stays the end.
    char *text;
    uint64_t length;
    EXPECT_EQ(PRM1_ReadFile(h, &text, &length, nullptr), PRM1_EndOfFile);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(PRM1_CloseFile(h), PRM1_Success);
}

INSTANTIATE_TEST_SUITE_P(ParameterFile, Cases, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ParameterFile, HandleKeepsItsOwnCopyOfTheName) {
    std::string name = Write("x\n");
    PRM1_handle_t *h = nullptr;
    ASSERT_EQ(PRM1_OpenFile(&h, name.c_str()), PRM1_Success);
    name.assign(name.size(), '?');
    EXPECT_STREQ(h->name, path_.c_str());
    EXPECT_EQ(h->name, reinterpret_cast<const char *>(h + 1));
    EXPECT_EQ(h->buffer, nullptr);
    EXPECT_EQ(PRM1_CloseFile(h), PRM1_Success);
}

TEST_F(ParameterFile, WhatCannotBeOpenedIsRefused) {
    PRM1_handle_t *h = reinterpret_cast<PRM1_handle_t *>(&h);
    errno = 0;
    EXPECT_EQ(PRM1_OpenFile(&h, path_.c_str()), PRM1_CannotOpen);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(h, nullptr);
    // A directory opens for reading but has no lines to give.
    EXPECT_EQ(PRM1_OpenFile(&h, dir_.c_str()), PRM1_CannotOpen);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(h, nullptr);
    if (geteuid() != 0) {
        Write("secret\n");
        chmod(path_.c_str(), 0);
        EXPECT_EQ(PRM1_OpenFile(&h, path_.c_str()), PRM1_CannotOpen);
        EXPECT_EQ(errno, EACCES);
    }
}

TEST_F(ParameterFile, NullHandlesAndOutArgumentsAreRefused) {
    PRM1_handle_t *h = nullptr;
    char *text = reinterpret_cast<char *>(&h);
    uint64_t length = 7, number = 7;
    EXPECT_EQ(PRM1_OpenFile(nullptr, Write("a\n")), PRM1_BadArgument);
    EXPECT_EQ(PRM1_ReadFile(nullptr, &text, &length, &number), PRM1_BadArgument);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(PRM1_CloseFile(nullptr), PRM1_NullHandle);

    ASSERT_EQ(PRM1_OpenFile(&h, path_.c_str()), PRM1_Success);
    EXPECT_EQ(PRM1_ReadFile(h, nullptr, &length, &number), PRM1_BadArgument);
    EXPECT_EQ(PRM1_ReadFile(h, &text, nullptr, &number), PRM1_BadArgument);
    // Nothing was read by the refused calls.
    EXPECT_EQ(PRM1_ReadFile(h, &text, &length, nullptr), PRM1_Success);
    EXPECT_STREQ(text, "a");
    EXPECT_EQ(PRM1_CloseFile(h), PRM1_Success);
}

TEST_F(ParameterFile, TenMegabyteLine) {
    std::string big(10u << 20, ' ');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    PRM1_handle_t *h = nullptr;
    ASSERT_EQ(PRM1_OpenFile(&h, Write(big + " \t\\\n  tail  \nnext\n")), PRM1_Success);
    char *text;
    uint64_t length, number;
    ASSERT_EQ(PRM1_ReadFile(h, &text, &length, &number), PRM1_Success);
    const std::string expected = big + " \t  tail";
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(std::memcmp(text, expected.data(), length), 0);
    EXPECT_EQ(number, 1u);
    // The buffer grew by doubling: never more than twice what it holds.
    EXPECT_LE(h->buffer_size, 2 * (length + 1));
    ASSERT_EQ(PRM1_ReadFile(h, &text, &length, &number), PRM1_Success);
    EXPECT_STREQ(text, "next");
    EXPECT_EQ(number, 3u);
    EXPECT_EQ(PRM1_CloseFile(h), PRM1_Success);
}

// Standard input is a pipe that a thread of the parent fills in pieces that
// cut lines apart. The child reads two logical lines, closes the handle and
// reads the rest with stdio: standard input stays open and nothing the reader
// did not return is lost.
TEST(ParameterStdin, PipeOnStandardInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([w = fds[1]] {
        for (const char *piece : {"first \\", "\n   second", "\n\n", "third  \\\\\n", "rest"}) {
            EXPECT_GT(write(w, piece, std::strlen(piece)), 0);
            usleep(2000);
        }
        close(w);
    });
    const wxr_test::ChildResult child = wxr_test::RunInChild([&] {
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        PRM1_handle_t *h = nullptr;
        if (PRM1_OpenFile(&h, nullptr) != PRM1_Success) return;
        std::printf("%s\n", h->name);
        char *text;
        uint64_t length, number;
        for (int i = 0; i < 2 && PRM1_ReadFile(h, &text, &length, &number) == PRM1_Success; ++i)
            std::printf("%llu:[%s]\n", static_cast<unsigned long long>(number), text);
        PRM1_CloseFile(h);
        char rest[64] = "";
        while (std::fgets(rest, sizeof rest, stdin) != nullptr)
            std::printf("stdio:[%s]", rest);
        std::printf("\n");
    });
    writer.join();
    close(fds[0]);
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.output, "<stdin>\n"
                            "1:[first    second]\n"
                            "4:[third  \\\\]\n"
                            "stdio:[rest]\n");
}

// A stream that gives some bytes and then fails, standing in for standard
// input: the read reports the failure with the text it had.
ssize_t failing_read(void *cookie, char *buffer, size_t size) {
    const char **left = static_cast<const char **>(cookie);
    const size_t n = std::strlen(*left);
    if (n == 0) {
        errno = EIO;
        return -1;
    }
    const size_t take = n < size ? n : size;
    std::memcpy(buffer, *left, take);
    *left += take;
    return static_cast<ssize_t>(take);
}

TEST(ParameterStdin, ReadErrorIsNotTheEnd) {
    const char *left = "ok\npartial \\\n line";
    FILE *failing = fopencookie(&left, "r", {failing_read, nullptr, nullptr, nullptr});
    ASSERT_NE(failing, nullptr);
    FILE *saved = stdin;
    stdin = failing;
    PRM1_handle_t *h = nullptr;
    const uint32_t opened = PRM1_OpenFile(&h, nullptr);
    stdin = saved;
    ASSERT_EQ(opened, PRM1_Success);
    char *text;
    uint64_t length, number;
    ASSERT_EQ(PRM1_ReadFile(h, &text, &length, &number), PRM1_Success);
    EXPECT_STREQ(text, "ok");
    errno = 0;
    EXPECT_EQ(PRM1_ReadFile(h, &text, &length, &number), PRM1_ReadError);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(std::string(text, length), "partial  line");
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(PRM1_CloseFile(h), PRM1_Success);
    // The handle left the stream open for its owner.
    EXPECT_EQ(std::fclose(failing), 0);
}

TEST_F(ParameterFile, OpenWithoutMemory) {
    Write("a\n");
    for (const char *name : {path_.c_str(), static_cast<const char *>(nullptr)}) {
        const int64_t allocations = wxr_test::ForEachAllocationFailure([&](int64_t) {
            PRM1_handle_t *h = reinterpret_cast<PRM1_handle_t *>(&h);
            const uint32_t rc = PRM1_OpenFile(&h, name);
            if (rc == PRM1_Success) return PRM1_CloseFile(h) == PRM1_Success;
            return rc == PRM1_NoMemory && h == nullptr;
        });
        // The handle, and for a file the stream.
        EXPECT_GE(allocations, name == nullptr ? 1 : 2);
    }
}

bool Same(const char *text, uint64_t length, const std::string &expected, size_t from = 0) {
    return length == expected.size() - from &&
           std::memcmp(text, expected.data() + from, length) == 0;
}

// Each allocation of a whole read fails in turn. A read that runs out gives
// the start of its line with PRM1_NoMemory and leaves the rest in the
// stream: the next read returns it, numbered with the same physical line,
// and every later line comes back whole. (The step allocates nothing itself.)
TEST_F(ParameterFile, ReadWithoutMemory) {
    const std::string long_text = "key=" + std::string(20000, 'v');
    const std::vector<Line> expected = {{"short", 1}, {long_text, 2}, {"a  b", 3}, {"end  ", 6}};
    const char *path = Write("short\n" + long_text + "\na \\\n b\n\nend  ");
    int64_t failures = 0;
    const int64_t allocations = wxr_test::ForEachAllocationFailure([&](int64_t) {
        PRM1_handle_t *h = nullptr;
        const uint32_t opened = PRM1_OpenFile(&h, path);
        if (opened != PRM1_Success) return opened == PRM1_NoMemory;
        char *text;
        uint64_t length, number;
        uint32_t rc;
        size_t i = 0;
        bool ok = true;
        while (ok && (rc = PRM1_ReadFile(h, &text, &length, &number)) != PRM1_EndOfFile) {
            if (i == expected.size()) {
                ok = false;
            } else if (rc == PRM1_Success) {
                ok = Same(text, length, expected[i].text) && number == expected[i].number;
                ++i;
            } else if (rc == PRM1_NoMemory) {
                ++failures;
                if (length == 0) continue; // nothing taken: the line is read again
                const Line &e = expected[i++];
                const uint64_t taken = length;
                ok = taken <= e.text.size() && std::memcmp(text, e.text.data(), taken) == 0 &&
                     number == e.number;
                if (ok && taken < e.text.size())
                    ok = PRM1_ReadFile(h, &text, &length, &number) == PRM1_Success &&
                         Same(text, length, e.text, taken) && number == e.number;
            } else {
                ok = false;
            }
        }
        PRM1_CloseFile(h);
        return ok && i == expected.size();
    });
    EXPECT_GT(allocations, 0);
    // The first buffer, and the long line's growth as it comes in pieces of
    // stdio's buffer.
    EXPECT_GE(failures, 4);
}

} // namespace
