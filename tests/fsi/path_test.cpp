// SPDX-License-Identifier: Apache-2.0
// Paths and file information: absolute paths against a known current
// directory, the bounds of the caller's buffer, the current directory, and
// the file information record.
#include "fsi1.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A directory tree of the test's own, made the current directory; the
// previous one is restored at the end.
class Paths : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_FALSE(tmp_.path().empty());
        root_ = tmp_.path();
        ASSERT_EQ(mkdir((root_ + "/a").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root_ + "/a/b").c_str(), 0755), 0);
        ASSERT_EQ(chdir((root_ + "/a/b").c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous_), 0);
    }

    static std::string absolute(const char *name, uint64_t size, uint32_t expected = FSI1_Success) {
        char buffer[4096];
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(FSI1_AbsolutePath(name, buffer, size), expected) << (name ? name : "NULL");
        EXPECT_NE(std::memchr(buffer, '\0', size), nullptr);
        return buffer;
    }

    char previous_[PATH_MAX];
    wxr_test::TempDir tmp_{"fsi-path"};
    std::string root_;
};

TEST_F(Paths, AbsolutePaths) {
    const std::string b = root_ + "/a/b";
    struct Case {
        const char *name;
        std::string expected;
    } cases[] = {
        {"/etc", "/etc"},
        {"./x", b + "/x"},
        {"x", b + "/x"},
        {"x/./y", b + "/x/./y"}, // only leading components are resolved
        {"..", root_ + "/a"},
        {"../../x", root_ + "/x"},
        {"./../x/", root_ + "/a/x/"},
        {"..//x", root_ + "/a//x"},
        {".", b},
        {"./", b},
        {".hidden", b + "/.hidden"},
        {"..x", b + "/..x"},
        {"...", b + "/..."},
        {"", b + "/"},
        {nullptr, b + "/"},
    };
    for (const Case &t : cases)
        EXPECT_EQ(absolute(t.name, 4096), t.expected) << (t.name ? t.name : "NULL");
}

TEST_F(Paths, TheRootDirectory) {
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(absolute(".", 4096), "/");
    EXPECT_EQ(absolute("..", 4096), "/");
    EXPECT_EQ(absolute("../..", 4096), "/");
    EXPECT_EQ(absolute("../x", 4096), "/x");
    EXPECT_EQ(absolute("x", 4096), "//x");
    char buffer[2];
    EXPECT_EQ(FSI1_CurrentPath(buffer, sizeof buffer), FSI1_Success);
    EXPECT_STREQ(buffer, "/");
}

// Each kind of name at every buffer size around its result: the result
// exactly fits with its terminator; one byte less gives 8, or 7 when the
// current directory itself does not fit, with an empty buffer; nothing is
// ever written at or past the size.
TEST_F(Paths, BufferBounds) {
    EXPECT_EQ(absolute("/etc", 4, FSI1_TooLong), "");
    EXPECT_EQ(absolute("/etc", 5), "/etc");
    const uint64_t cwd = root_.size() + 4; // root_ + "/a/b"
    for (const char *name : {"/etc", "x", "./x", "../x", "..", ".", ""}) {
        const std::string expected = absolute(name, 4096);
        for (uint64_t size = 0; size <= std::max<uint64_t>(expected.size(), cwd) + 2; ++size) {
            char buffer[4096];
            std::memset(buffer, 'X', sizeof buffer);
            const uint32_t rc = FSI1_AbsolutePath(name, buffer, size);
            const bool cwd_fits = name[0] == '/' || size > cwd;
            if (size == 0) {
                EXPECT_EQ(rc, FSI1_TooLong) << name;
            } else if (!cwd_fits) {
                EXPECT_EQ(rc, FSI1_NoCurrentPath) << name << " " << size;
            } else if (size > expected.size()) {
                EXPECT_EQ(rc, FSI1_Success) << name << " " << size;
                EXPECT_EQ(std::string(buffer), expected);
            } else {
                EXPECT_EQ(rc, FSI1_TooLong) << name << " " << size;
            }
            if (rc != FSI1_Success && size > 0) {
                EXPECT_EQ(buffer[0], '\0') << name << " " << size;
            }
            for (uint64_t i = size; i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], 'X') << name << " " << size << " byte " << i;
        }
    }
}

TEST_F(Paths, CurrentPathAndSetPath) {
    char buffer[4096];
    ASSERT_EQ(FSI1_CurrentPath(buffer, sizeof buffer), FSI1_Success);
    EXPECT_EQ(std::string(buffer), root_ + "/a/b");
    EXPECT_EQ(FSI1_SetPath(".."), FSI1_Success);
    ASSERT_EQ(FSI1_CurrentPath(buffer, sizeof buffer), FSI1_Success);
    EXPECT_EQ(std::string(buffer), root_ + "/a");
    EXPECT_EQ(FSI1_SetPath("no-such-directory"), FSI1_SystemError);
    EXPECT_EQ(FSI1_SetPath(nullptr), FSI1_SystemError);
    ASSERT_EQ(FSI1_CurrentPath(buffer, sizeof buffer), FSI1_Success);
    EXPECT_EQ(std::string(buffer), root_ + "/a");
}

TEST_F(Paths, QueryInfo) {
    const int fd = open("file", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "hello", 5), 5);
    close(fd);
    struct stat status;
    ASSERT_EQ(stat("file", &status), 0);

    FSI1_info_t info;
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(FSI1_QueryInfo("file", &info), FSI1_Success);
    const std::string path = root_ + "/a/b/file";
    EXPECT_EQ(std::string(info.path), path);
    EXPECT_STREQ(info.path + info.name_offset, "file");
    EXPECT_EQ(info.size_high, 0u);
    EXPECT_EQ(info.size_low, 5u);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.change_time, status.st_ctim.tv_sec);
    EXPECT_EQ(info.modify_time, status.st_mtim.tv_sec);
    EXPECT_EQ(info.access_time, status.st_atim.tv_sec);

    ASSERT_EQ(FSI1_QueryInfo("..", &info), FSI1_Success);
    EXPECT_EQ(std::string(info.path), root_ + "/a");
    EXPECT_STREQ(info.path + info.name_offset, "a");
    EXPECT_EQ(info.flags, FSI1_DIRECTORY);

    // A sparse file larger than 4 GiB shows both halves of its size.
    ASSERT_EQ(truncate("file", (int64_t{1} << 32) + 7), 0);
    ASSERT_EQ(FSI1_QueryInfo(path.c_str(), &info), FSI1_Success);
    EXPECT_EQ(info.size_high, 1u);
    EXPECT_EQ(info.size_low, 7u);
}

TEST_F(Paths, QueryInfoFailures) {
    FSI1_info_t info;
    // Pattern characters are refused before anything is looked at: a file
    // of that very name exists.
    ASSERT_EQ(close(open("*.txt", O_CREAT | O_WRONLY, 0644)), 0);
    for (const char *name : {"*.txt", "a?", "[x]", "/tmp/[x]"}) {
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(FSI1_QueryInfo(name, &info), FSI1_Wildcard) << name;
        EXPECT_EQ(info.path[0], '\0');
        EXPECT_EQ(info.size_low, 0u);
    }
    EXPECT_EQ(FSI1_QueryInfo("missing", &info), FSI1_SystemError);
    EXPECT_EQ(std::string(info.path), root_ + "/a/b/missing");
    EXPECT_EQ(FSI1_QueryInfo(("/" + std::string(300, 'n')).c_str(), &info), FSI1_TooLong);
    EXPECT_EQ(info.path[0], '\0');
}

} // namespace
