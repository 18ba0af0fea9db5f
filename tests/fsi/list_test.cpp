// SPDX-License-Identifier: Apache-2.0
// Directory lists: what a name or pattern lists, the records handed out, the
// refusals, handles that were altered, deleted or copied, long paths, and
// lists made while memory runs out.
#include "fsi1.h"

#include "failalloc.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

using Names = std::set<std::string>;

class Lists : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_FALSE(tmp_.path().empty());
        dir_ = tmp_.path();
        for (const char *name : {"a.txt", ".txt", "a.txt.d", "a.txt.txt", "bx", "-x", "cx", "dx",
                                 "notes", "\xe9t\xe9.txt"})
            touch(name);
        ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
        touch("sub/x");
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous_), 0);
    }

    void touch(const std::string &name, const std::string &content = "") {
        const int fd = open((dir_ + "/" + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
    }

    // The base names a list hands out, checking each record on the way.
    static Names fetch_all(FSI1_list_t &list, const std::string &directory) {
        Names names;
        FSI1_info_t info;
        uint32_t rc;
        while ((rc = FSI1_FetchList(&list, &info)) == FSI1_Success) {
            const std::string path = info.path;
            EXPECT_LT(path.size(), size_t{FSI1_PATH_SIZE});
            EXPECT_EQ(path.substr(0, info.name_offset), directory + "/");
            const std::string name = path.substr(info.name_offset);
            struct stat status;
            EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
            EXPECT_EQ(info.flags, S_ISDIR(status.st_mode) ? FSI1_DIRECTORY : 0u) << path;
            EXPECT_EQ(info.size_low, static_cast<uint32_t>(status.st_size)) << path;
            EXPECT_EQ(info.modify_time, status.st_mtim.tv_sec) << path;
            EXPECT_TRUE(names.insert(name).second) << "listed twice: " << name;
        }
        EXPECT_EQ(rc, FSI1_NoMoreEntries);
        EXPECT_EQ(FSI1_FetchList(&list, &info), FSI1_NoMoreEntries);
        return names;
    }

    Names list(const std::string &name, int32_t flags = FSI1_LIST_AUTO,
               const std::string &directory = "") {
        FSI1_list_t handle;
        const uint32_t rc = FSI1_NewList(&handle, name.c_str(), flags);
        EXPECT_EQ(rc, FSI1_Success) << name;
        if (rc != FSI1_Success) return {};
        Names names = fetch_all(handle, directory.empty() ? dir_ : directory);
        EXPECT_EQ(FSI1_DeleteList(&handle), FSI1_Success);
        return names;
    }

    char previous_[PATH_MAX];
    wxr_test::TempDir tmp_{"fsi-list"};
    std::string dir_;
};

TEST_F(Lists, ADirectoryNameListsEveryEntry) {
    const Names all{".",  "..", "a.txt", ".txt",  "a.txt.d",       "a.txt.txt", "bx",
                    "-x", "cx", "dx",    "notes", "\xe9t\xe9.txt", "sub"};
    EXPECT_EQ(list(dir_), all);
    EXPECT_EQ(list(dir_ + "/"), all);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    EXPECT_EQ(list("."), all);
    FSI1_list_t handle;
    for (const char *current : {"", static_cast<const char *>(nullptr)}) {
        ASSERT_EQ(FSI1_NewList(&handle, current, FSI1_LIST_PATTERN), FSI1_Success);
        EXPECT_EQ(fetch_all(handle, dir_), all);
        EXPECT_EQ(FSI1_DeleteList(&handle), FSI1_Success);
    }
}

TEST_F(Lists, Patterns) {
    EXPECT_EQ(list(dir_ + "/*.txt"), (Names{"a.txt", ".txt", "a.txt.txt", "\xe9t\xe9.txt"}));
    EXPECT_EQ(list(dir_ + "/[a-c]x"), (Names{"bx", "cx"}));
    EXPECT_EQ(list(dir_ + "/?x"), (Names{"bx", "-x", "cx", "dx"}));
    EXPECT_EQ(list(dir_ + "/*.txt.*"), (Names{"a.txt.d", "a.txt.txt"}));
    EXPECT_EQ(list(dir_ + "/nothing*"), Names{});
    EXPECT_EQ(list(dir_ + "/sub/*", FSI1_LIST_AUTO, dir_ + "/sub"), (Names{".", "..", "x"}));
    ASSERT_EQ(chdir((dir_ + "/sub").c_str()), 0);
    EXPECT_EQ(list("../[n]otes"), Names{"notes"});
    EXPECT_EQ(list("x*", FSI1_LIST_AUTO, dir_ + "/sub"), Names{"x"});
}

TEST_F(Lists, APlainNameThatIsNoDirectoryIsAPattern) {
    EXPECT_EQ(list(dir_ + "/notes"), Names{"notes"});
    EXPECT_EQ(list(dir_ + "/missing"), Names{});
    // With the pattern flag a directory's name is matched in its parent.
    EXPECT_EQ(list(dir_ + "/sub", FSI1_LIST_PATTERN), Names{"sub"});
}

TEST_F(Lists, Refusals) {
    FSI1_list_t handle;
    EXPECT_EQ(FSI1_NewList(&handle, (dir_ + "/*/x").c_str(), FSI1_LIST_AUTO), FSI1_Wildcard);
    EXPECT_EQ(FSI1_NewList(&handle, (dir_ + "/s[u]b/x").c_str(), FSI1_LIST_AUTO), FSI1_Wildcard);
    EXPECT_EQ(FSI1_NewList(&handle, (dir_ + "/a?a?a?a?a?a?a?a?a").c_str(), FSI1_LIST_AUTO),
              FSI1_TooComplex);
    EXPECT_EQ(FSI1_NewList(&handle, (dir_ + "/[abc").c_str(), FSI1_LIST_AUTO), FSI1_TooComplex);
    EXPECT_EQ(FSI1_NewList(&handle, (dir_ + "/missing/*.txt").c_str(), FSI1_LIST_AUTO),
              FSI1_SystemError);
    EXPECT_EQ(FSI1_NewList(&handle, (dir_ + "/notes/*").c_str(), FSI1_LIST_AUTO), FSI1_SystemError);
    EXPECT_EQ(FSI1_NewList(&handle, ("/" + std::string(300, 'd') + "/*").c_str(), FSI1_LIST_AUTO),
              FSI1_TooLong);
    // A refused list leaves a handle that every call refuses.
    FSI1_info_t info;
    EXPECT_EQ(FSI1_FetchList(&handle, &info), FSI1_BadHandle);
    EXPECT_EQ(FSI1_DeleteList(&handle), FSI1_BadHandle);
    EXPECT_EQ(FSI1_NewList(nullptr, dir_.c_str(), FSI1_LIST_AUTO), FSI1_BadHandle);
    EXPECT_EQ(FSI1_FetchList(nullptr, &info), FSI1_BadHandle);
    EXPECT_EQ(FSI1_DeleteList(nullptr), FSI1_BadHandle);
}

TEST_F(Lists, AlteredHandlesAreRefused) {
    FSI1_list_t handle;
    ASSERT_EQ(FSI1_NewList(&handle, dir_.c_str(), FSI1_LIST_AUTO), FSI1_Success);
    FSI1_info_t info;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        FSI1_list_t altered = handle;
        altered.check ^= 1u << bit;
        EXPECT_EQ(FSI1_FetchList(&altered, &info), FSI1_BadHandle);
        EXPECT_EQ(FSI1_DeleteList(&altered), FSI1_BadHandle);
    }
    // A forged pair whose check word is right names no live list.
    FSI1_list_t forged = handle;
    forged.list += uint64_t{1} << 32;
    forged.check = handle.check;
    EXPECT_EQ(FSI1_FetchList(&forged, &info), FSI1_BadHandle);
    FSI1_list_t zero{};
    EXPECT_EQ(FSI1_FetchList(&zero, &info), FSI1_BadHandle);
    EXPECT_EQ(FSI1_FetchList(&handle, &info), FSI1_Success);
    EXPECT_EQ(FSI1_DeleteList(&handle), FSI1_Success);
}

// Every copy of a deleted handle is refused, also once its slot serves a new
// list; deleting through a copy leaves the new list alone.
TEST_F(Lists, CopiesOfADeletedHandleAreRefused) {
    FSI1_list_t handle, copy;
    ASSERT_EQ(FSI1_NewList(&handle, dir_.c_str(), FSI1_LIST_AUTO), FSI1_Success);
    copy = handle;
    ASSERT_EQ(FSI1_DeleteList(&handle), FSI1_Success);
    FSI1_info_t info;
    EXPECT_EQ(FSI1_FetchList(&handle, &info), FSI1_BadHandle);
    EXPECT_EQ(FSI1_DeleteList(&handle), FSI1_BadHandle);
    EXPECT_EQ(FSI1_FetchList(&copy, &info), FSI1_BadHandle);
    EXPECT_EQ(FSI1_DeleteList(&copy), FSI1_BadHandle);

    FSI1_list_t next;
    ASSERT_EQ(FSI1_NewList(&next, (dir_ + "/bx").c_str(), FSI1_LIST_AUTO), FSI1_Success);
    EXPECT_EQ(FSI1_FetchList(&copy, &info), FSI1_BadHandle);
    EXPECT_EQ(FSI1_DeleteList(&copy), FSI1_BadHandle);
    EXPECT_EQ(fetch_all(next, dir_), Names{"bx"});
    EXPECT_EQ(FSI1_DeleteList(&next), FSI1_Success);
}

// Directory paths near the record's 256 bytes: the directory's path with its
// '/' must fit (255 bytes and the terminator); entries whose whole path does
// not fit are skipped; no record is ever written past its path.
TEST_F(Lists, LongPaths) {
    // dir_ + "/" + d1 + "/" + d2 with d2 chosen to give the wanted length.
    const std::string d1(199 - dir_.size(), 'p');
    ASSERT_EQ(mkdir((dir_ + "/" + d1).c_str(), 0755), 0);
    const std::string parent = dir_ + "/" + d1; // 200 bytes
    auto make = [&](size_t total) {
        const std::string path = parent + "/" + std::string(total - parent.size() - 1, 'q');
        EXPECT_EQ(path.size(), total);
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
        return path;
    };
    const std::string p255 = make(255), p254 = make(254), p253 = make(253);
    for (const std::string &p : {p254, p253}) {
        ASSERT_EQ(close(open((p + "/f").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
        ASSERT_EQ(close(open((p + "/" + std::string(256 - p.size() - 1, 'n')).c_str(),
                             O_CREAT | O_WRONLY, 0644)),
                  0);
    }
    FSI1_list_t handle;
    EXPECT_EQ(FSI1_NewList(&handle, p255.c_str(), FSI1_LIST_AUTO), FSI1_TooLong);
    EXPECT_EQ(FSI1_NewList(&handle, (p255 + "/").c_str(), FSI1_LIST_AUTO), FSI1_TooLong);
    // 254 bytes and '/' fill the path: no name fits after them.
    EXPECT_EQ(list(p254, FSI1_LIST_AUTO, p254), Names{});
    // 253 bytes and '/' leave room for names of one byte.
    EXPECT_EQ(list(p253, FSI1_LIST_AUTO, p253), (Names{".", "f"}));
    EXPECT_EQ(list(p253 + "/?", FSI1_LIST_AUTO, p253), (Names{".", "f"}));
}

TEST_F(Lists, RunningOutOfMemory) {
    const std::string pattern = dir_ + "/*.txt";
    // The trace facility and the first page of handle slots are built once
    // per process, by a list made before.
    EXPECT_EQ(list(pattern).size(), 4u);
    // Nothing but the library allocates while a failure is armed.
    const int64_t allocations = wxr_test::ForEachAllocationFailure([&](int64_t) {
        FSI1_list_t handle;
        FSI1_info_t info;
        const uint32_t rc = FSI1_NewList(&handle, pattern.c_str(), FSI1_LIST_AUTO);
        if (rc != FSI1_Success) {
            // No memory for the record or the handle slot gives 1; a
            // directory stream that cannot be allocated fails the opening.
            return (rc == FSI1_NoMemory || rc == FSI1_SystemError) &&
                   FSI1_FetchList(&handle, &info) == FSI1_BadHandle;
        }
        int entries = 0;
        while (FSI1_FetchList(&handle, &info) == FSI1_Success)
            ++entries;
        return FSI1_DeleteList(&handle) == FSI1_Success && entries == 4;
    });
    EXPECT_GE(allocations, 1);
}

} // namespace
