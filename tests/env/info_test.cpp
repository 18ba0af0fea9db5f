// SPDX-License-Identifier: Apache-2.0
// System information. Items are computed once per process: every case sets
// up its sources before its first request (each case runs in a process of
// its own under CTest).
#include <gtest/gtest.h>

#include "bss1.h"
#include "env/internal.h"
#include "failalloc.h"
#include "runtime/internal.h"

#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Takes the returned count as the length, so no terminator is relied on and an item longer than
// 4096 bytes would come back cut.
std::string info(uint32_t key) {
    char buffer[4096];
    const uint64_t n = BSS1_Info(key, buffer, sizeof buffer);
    return std::string(buffer, n);
}

// Start-up computes the home directory and the process name already (the
// trace facility's default log setting is made from them): a case
// that needs to compute one again forgets it first.
void forget(std::initializer_list<uint32_t> keys) {
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("infotest", __LINE__);
    // The cache belongs to the shared process state, so its entries are reset under the store
    // lock. An emptied entry makes the next request compute the item from its sources again.
    WXRSS_LockGuard guard(cvt->store_lock);
    for (uint32_t key : keys)
        cvt->info_cache[key] = {};
}

bool program_name_is_empty() {
    // With a null buffer and size 0 the call returns the item's full length, so 0 here means an
    // empty name.
    return BSS1_Info(BSS1_INFO_SYSPGM, nullptr, 0) == 0;
}

TEST(EnvInfo, CopyingRuleAndKeysOutOfRange) {
    char pid[32];
    const int n = std::snprintf(pid, sizeof pid, "%lu", static_cast<unsigned long>(getpid()));
    char buffer[64];
    // The filler shows which bytes a call wrote.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(BSS1_Info(BSS1_INFO_SYSPID, buffer, sizeof buffer), static_cast<uint64_t>(n));
    EXPECT_STREQ(buffer, pid);
    std::memset(buffer, '#', sizeof buffer);
    // With pid 4321, n is 4: bytes 0 to 3 receive the digits and buffer[4] must still hold the
    // filler.
    EXPECT_EQ(BSS1_Info(BSS1_INFO_SYSPID, buffer, n), static_cast<uint64_t>(n));
    EXPECT_EQ(std::string(buffer, n), pid);
    EXPECT_EQ(buffer[n], '#') << "no terminator when the size equals the length";
    // A buffer that is too small gets what fits, and the result is the number of bytes copied, not
    // the item's length. The null request below is the way to ask for the length.
    EXPECT_EQ(BSS1_Info(BSS1_INFO_SYSPID, buffer, 2), 2u);
    EXPECT_EQ(BSS1_Info(BSS1_INFO_SYSPID, nullptr, 0), static_cast<uint64_t>(n));
    // Filled again because the calls above wrote to it: a key out of range must leave even the
    // first byte alone, without storing a terminator.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(BSS1_Info(BSS1_INFO_KEYS, buffer, sizeof buffer), 0u);
    EXPECT_EQ(BSS1_Info(UINT32_MAX, buffer, sizeof buffer), 0u);
    EXPECT_EQ(buffer[0], '#');
}

TEST(EnvInfo, SystemAndFixedItems) {
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(info(BSS1_INFO_SYSID), u.nodename);
    EXPECT_EQ(info(BSS1_INFO_SYSOS), u.sysname);
    // The version string wins if it has a dot, then the release if that has one; otherwise the two
    // are joined. Version "#1 SMP" with release "6.1.0" gives "6.1.0", while "3" with "7" gives
    // "3.7".
    const std::string version = std::strchr(u.version, '.') ? u.version
                                : std::strchr(u.release, '.') == nullptr
                                    ? std::string(u.version) + "." + u.release
                                    : std::string(u.release);
    EXPECT_EQ(info(BSS1_INFO_SYSVERS), version);
    EXPECT_EQ(info(BSS1_INFO_SYSTYPE), std::string(u.sysname) + ";" + version);
    EXPECT_EQ(info(BSS1_INFO_ENVCODE), "0xE326");
    EXPECT_EQ(info(BSS1_INFO_SYSJOB), "");
    for (uint32_t key = BSS1_INFO_CPUCOUNT; key <= BSS1_INFO_PAGESPACE; ++key)
        EXPECT_EQ(info(key), "") << key;

    // The start time comes from the process state, not from the clock, so the expected texts
    // cannot differ by a second from the items.
    const time_t start = WXRSS_LocateCVT("envtest", __LINE__)->start_time;
    char text[64];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(start));
    EXPECT_EQ(info(BSS1_INFO_SYSUTCSTART), text);
    struct tm tm;
    localtime_r(&start, &tm);
    std::strftime(text, sizeof text, "%Y/%m/%d", &tm);
    EXPECT_EQ(info(BSS1_INFO_SYSSTARTDATE), text);
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    EXPECT_EQ(info(BSS1_INFO_SYSSTARTTIME), text);
    EXPECT_FALSE(info(BSS1_INFO_SYSUSER).empty());
}

TEST(EnvInfo, ResourceLimits) {
    struct rlimit l;
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &l), 0);
    // A soft limit cannot be set above the hard one, so 8 MiB must fit under it. All limits are
    // set before the first request, since the items keep what they read then.
    if (l.rlim_max != RLIM_INFINITY && l.rlim_max < 8388608) GTEST_SKIP() << "hard stack limit";
    l.rlim_cur = 8388608;
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &l), 0);
    ASSERT_EQ(getrlimit(RLIMIT_CPU, &l), 0);
    // Falls back to the hard limit when 10240 is not allowed; the check further down then leaves
    // the item out.
    l.rlim_cur = l.rlim_max == RLIM_INFINITY || l.rlim_max >= 10240 ? 10240 : l.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_CPU, &l), 0);
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &l), 0);
    l.rlim_cur = l.rlim_max >= 1024 ? 1024 : l.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &l), 0);
    EXPECT_EQ(info(BSS1_INFO_STACKLIMIT), "8M") << "8192K has five characters";
    // l still holds the open file limit set last. 1024 has four characters and stays as it is,
    // whereas 10240 below has five and becomes 10K.
    if (l.rlim_cur == 1024) {
        EXPECT_EQ(info(BSS1_INFO_NOFILELIMIT), "1024");
    }
    ASSERT_EQ(getrlimit(RLIMIT_CPU, &l), 0);
    if (l.rlim_cur == 10240) {
        EXPECT_EQ(info(BSS1_INFO_CPULIMIT), "10K");
    }
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &l), 0);
    // The test leaves this limit as inherited, so only the unlimited case has a known text.
    if (l.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ(info(BSS1_INFO_CORELIMIT), "None");
    }
}

TEST(EnvInfo, HomeDirectoryPrefersTheAlternativesInOrder) {
    setenv("HALDOR_HOME", "/opt/haldor", 1);
    setenv("HALDORHOME", "/opt/other", 1);
    unsetenv("PDQ_HOME");
    EXPECT_EQ(info(BSS1_INFO_SYSPDQHOME), "/opt/haldor");
}

TEST(EnvInfo, HomeDirectoryFromTheKeyRing) {
    unsetenv("PDQ_HOME");
    unsetenv("HALDOR_HOME");
    unsetenv("HALDORHOME");
    // The path is cut at the first "/keyfiles"; cutting at the last one would give
    // /opt/pdq/keyfiles.
    setenv("VLUPA_KEYRING_FILE", "/opt/pdq/keyfiles/keyfiles/ring.kdb", 1);
    EXPECT_EQ(info(BSS1_INFO_SYSPDQHOME), "/opt/pdq");
}

TEST(EnvInfo, KeyRingWithoutKeyFilesGivesNoHome) {
    unsetenv("PDQ_HOME");
    unsetenv("HALDOR_HOME");
    unsetenv("HALDORHOME");
    setenv("VLUPA_KEYRING_FILE", "/opt/pdq/keys/ring.kdb", 1);
    EXPECT_EQ(info(BSS1_INFO_SYSPDQHOME), "");
}

TEST(EnvInfo, LongHomeDirectoryIsKeptWhole) {
    // 2001 characters, which still fits the buffer in info().
    const std::string home = "/" + std::string(2000, 'h');
    setenv("PDQ_HOME", home.c_str(), 1);
    EXPECT_EQ(info(BSS1_INFO_SYSPDQHOME), home);
    EXPECT_EQ(BSS1_Info(BSS1_INFO_SYSPDQHOME, nullptr, 0), home.size());
}

TEST(EnvInfo, AnItemComputedWithoutStorageIsComputedAgain) {
    // Longer than a chunk of process storage: its block is an allocation of
    // its own.
    const std::string home = "/" + std::string(20000, 'h');
    setenv("PDQ_HOME", home.c_str(), 1);
    BSS1_Info(BSS1_INFO_SYSPID, nullptr, 0); // the state exists before anything fails
    forget({BSS1_INFO_SYSPDQHOME});
    // The item has 20001 characters, too many for info(), so the test brings its own buffer with
    // room for a terminator.
    std::vector<char> buffer(home.size() + 1);
    int64_t n = 0;
    for (;; ++n) {
        wxr_test::FailAllocation(n);
        // The result is only kept here and judged after Disarm(), because the test's own checks
        // could allocate and use up the armed failure.
        const uint64_t first = BSS1_Info(BSS1_INFO_SYSPDQHOME, nullptr, 0);
        const bool failed = wxr_test::Disarm();
        // Asked again with memory available, the item must be whole: an empty or partial result of
        // the failed request must not stay in the cache.
        const uint64_t length = BSS1_Info(BSS1_INFO_SYSPDQHOME, buffer.data(), buffer.size());
        EXPECT_TRUE(std::string(buffer.data(), length) == home) << "after failure " << n;
        if (!failed) {
            EXPECT_EQ(first, home.size());
            break;
        }
    }
    // The loop ends at the first n whose failure was not reached, so n of at least 1 proves that a
    // request did meet one.
    EXPECT_GE(n, 1);
}

TEST(EnvInfo, ProcessNameAndServicePoint) {
    setenv("PDQ_PROCESS", "Host1_QZ", 1);
    EXPECT_EQ(info(BSS1_INFO_SYSPDQPROCESS), "Host1_QZ");
    std::string user = info(BSS1_INFO_SYSUSER);
    for (char &c : user)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The user and process names are joined by a dot in lower case, as in "root.host1_qz"; without
    // a user the dot goes too.
    EXPECT_EQ(info(BSS1_INFO_SYSSVCPT), user.empty() ? "host1_qz" : user + ".host1_qz");
}

// Without a program name the code comes from "<home>/xy/bin" in PATH. (The
// names of started programs are covered by the start-up scenarios.)
struct path_case {
    // Null leaves PDQ_HOME unset.
    const char *home;
    const char *path;
    const char *process;
};

// GoogleTest calls this to show a case by its PATH instead of the bytes of the struct.
void PrintTo(const path_case &c, std::ostream *os) {
    *os << c.path;
}

class EnvInfoPath : public testing::TestWithParam<path_case> {};

TEST_P(EnvInfoPath, ProcessNameFromPath) {
    // Set up before start-up, which computes the item already.
    const path_case &c = GetParam();
    unsetenv("PDQ_PROCESS");
    unsetenv("HALDOR_HOME");
    unsetenv("HALDORHOME");
    unsetenv("VLUPA_KEYRING_FILE");
    if (c.home != nullptr)
        setenv("PDQ_HOME", c.home, 1);
    else
        unsetenv("PDQ_HOME");
    setenv("PATH", c.path, 1);
    setenv("PDQ_NODENAME", "Node1", 1);
    // This request may be the one that builds the state, so it must follow the environment changes
    // above.
    if (!program_name_is_empty()) GTEST_SKIP() << "the test program has a name";
    EXPECT_EQ(info(BSS1_INFO_SYSPDQPROCESS), c.process);
}

// Only the first case has a two-letter directory between the home directory and /bin: "lx" joined
// to the lower-cased node name gives node1_lx. The others have no such directory, one of three
// letters, one outside the home directory, or no home at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvInfoPath,
    testing::Values(path_case{"/opt/pdq", "/usr/bin:/opt/pdq/lx/bin:/bin", "node1_lx"},
                    path_case{"/opt/pdq", "/usr/bin:/opt/pdq/bin:/x/ab/bin", ""},
                    path_case{"/opt/pdq", "/usr/bin:/opt/pdq/abc/bin", ""},
                    path_case{"/opt/pdq", "/xy/bin:/opt/pdq", ""},
                    path_case{nullptr, "/usr/bin:/opt/pdq/lx/bin", ""}));

} // namespace

namespace {

TEST(EnvInfo, AnItemThatRefersToItselfIsEmptyInside) {
    // Set before start-up, which computes the item already.
    unsetenv("HALDOR_HOME");
    unsetenv("HALDORHOME");
    setenv("PDQ_HOME", "&SYSPDQHOME/x", 1);
    setenv("WXR_VARPREFIX", "&", 1);
    // The reference is met while the item is still being computed, so it yields nothing and only
    // the "/x" after it remains.
    EXPECT_EQ(info(BSS1_INFO_SYSPDQHOME), "/x");
}

} // namespace
