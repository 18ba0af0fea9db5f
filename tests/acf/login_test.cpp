// SPDX-License-Identifier: Apache-2.0
// Login, test and logout with the checking program wxracf1 and a users file
// of the test's own, and with small programs that misbehave: one that is
// missing, one that exits without reading, one that never ends. The
// component settles its program once per process, so every case runs in a
// child of its own, which prints what it saw for the test to compare.
#include "acf1.h"
#include "bss1.h"

#include "child.h"
#include "failalloc.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#ifndef WXR_CHECKER
#error "WXR_CHECKER names the checking program"
#endif

namespace {

constexpr char password[] = "correct horse battery staple";

ACF1_item_t item(int32_t kind, const char *text, uint32_t length = ACF1_TERMINATED) {
    return ACF1_item_t{kind, text, length};
}

class Login : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        dir_ = tmp_.path();
        users_ = dir_ + "/users";
        // The users file holds a hash made by the checker itself.
        const std::string command = "printf '%s\\n' '" + std::string(password) + "' | '" +
                                    WXR_CHECKER + "' --hash alice > '" + users_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // A program of the test's own: a shell script with `body`.
    std::string script(const std::string &name, const std::string &body) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        EXPECT_EQ(chmod(path.c_str(), 0755), 0);
        return path;
    }

    // Runs `body` in a child whose environment names `program` and the
    // users file; returns what the child printed. The child ends by a signal
    // only if the test's process would have.
    std::string run(const std::string &program, const std::function<void()> &body,
                    const char *timeout = nullptr) {
        const wxr_test::ChildResult r = wxr_test::RunInChild([&] {
            setenv("WXR_ACF1_USERS", users_.c_str(), 1);
            if (!program.empty()) setenv("WXR_ACF1_PROGRAM", program.c_str(), 1);
            if (timeout != nullptr) setenv("WXR_ACF1_TIMEOUT", timeout, 1);
            body();
        });
        EXPECT_EQ(r.signal, 0) << r.output;
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return r.output;
    }

    wxr_test::TempDir tmp_{"acf"};
    std::string dir_, users_;
};

// "login=<result>" and, when accepted with a handle, the logout twice.
void login_and_logout(const char *user, const char *pass) {
    ACF1_item_t items[] = {item(ACF1_USER, user), item(ACF1_PASSWORD, pass)};
    uint32_t handle = 0;
    const uint32_t rc = ACF1_Login(&handle, 2, items);
    std::printf("login=%u", rc);
    if (rc == ACF1_Accepted) {
        const uint32_t first = ACF1_Logout(handle);
        const uint32_t second = ACF1_Logout(handle);
        std::printf(" handle=%s logout=%u,%u", handle != 0 ? "yes" : "no", first, second);
    }
    std::printf("\n");
}

TEST_F(Login, AcceptedAndRefused) {
    EXPECT_EQ(run(WXR_CHECKER,
                  [] {
                      login_and_logout("alice", password);
                      login_and_logout("alice", "wrong");
                      login_and_logout("bob", password);
                      login_and_logout("alice", "correct horse battery stapl");
                  }),
              "login=0 handle=yes logout=0,5\nlogin=2\nlogin=2\nlogin=2\n");
}

TEST_F(Login, CountedAndTerminatedItemsAlike) {
    EXPECT_EQ(run(WXR_CHECKER,
                  [] {
                      const char user[] = "alicexx"; // counted: the first five bytes
                      const std::string pass = std::string(password) + "tail";
                      ACF1_item_t items[] = {item(ACF1_USER, user, 5),
                                             item(ACF1_PASSWORD, pass.data(), sizeof password - 1),
                                             item(ACF1_THIRD, "", 0), // empty items are skipped
                                             item(ACF1_USER, nullptr, 0)};
                      std::printf("%u\n", ACF1_Login(nullptr, 4, items));
                      // With no out pointer, nothing is kept and nothing to log out.
                      std::printf("%u %u\n", ACF1_Test(), ACF1_Logout(0));
                  }),
              "0\n0 5\n");
}

// Items the component refuses before anything runs: the program here
// would leave a mark if it ran.
TEST_F(Login, InvalidItemsRunNothing) {
    const std::string mark = dir_ + "/ran";
    // It reads its line first: a program that exits before the line is
    // written refuses the login, which would race with the check below.
    const std::string program = script("marker", "read -r line\ntouch '" + mark + "'\nexit 0");
    const std::string out = run(program, [] {
        struct Case {
            ACF1_item_t items[3];
            uint64_t count;
        } cases[] = {
            {{item(3, "x"), item(ACF1_USER, "alice"), item(ACF1_PASSWORD, "p")}, 3},
            {{item(ACF1_USER, "alice"), item(-1, "x"), item(ACF1_PASSWORD, "p")}, 3},
            {{item(ACF1_USER, "alice"), item(ACF1_USER, "bob"), item(ACF1_PASSWORD, "p")}, 3},
            {{item(ACF1_PASSWORD, "p"), item(ACF1_PASSWORD, "q"), item(ACF1_USER, "a")}, 3},
            {{item(ACF1_PASSWORD, "p")}, 1},
            {{item(ACF1_USER, ""), item(ACF1_PASSWORD, "p")}, 2},
            {{item(ACF1_USER, "alice")}, 1},
            {{}, 0},
            {{item(ACF1_USER, "alice"), item(ACF1_PASSWORD, "p"), item(ACF1_THIRD, "t")}, 3},
            {{item(ACF1_USER, "al ice"), item(ACF1_PASSWORD, "p")}, 2},
            {{item(ACF1_USER, "al\tice"), item(ACF1_PASSWORD, "p")}, 2},
            {{item(ACF1_USER, "alice\x7f"), item(ACF1_PASSWORD, "p")}, 2},
            {{item(ACF1_USER, "al\0ice", 6), item(ACF1_PASSWORD, "p")}, 2},
            {{item(ACF1_USER, "alice"), item(ACF1_PASSWORD, "p\nbob q")}, 2},
            {{item(ACF1_USER, "alice"), item(ACF1_PASSWORD, "p\r")}, 2},
            {{item(ACF1_USER, "alice"), item(ACF1_PASSWORD, "p\0q", 3)}, 2},
        };
        for (const Case &c : cases) {
            uint32_t handle = 12345;
            std::printf("%u,%u ", ACF1_Login(&handle, c.count, c.items), handle);
        }
        std::printf("%u\n", ACF1_Login(nullptr, 2, nullptr));
    });
    EXPECT_EQ(out, "7,12345 7,12345 8,12345 8,12345 9,12345 9,12345 9,12345 9,12345 12,12345 "
                   "10,12345 10,12345 10,12345 10,12345 10,12345 10,12345 10,12345 9\n");
    EXPECT_NE(access(mark.c_str(), F_OK), 0) << "the program ran";
    // The same program runs for valid items.
    EXPECT_EQ(run(program, [] { login_and_logout("alice", "a password with blanks"); }),
              "login=0 handle=yes logout=0,5\n");
    EXPECT_EQ(access(mark.c_str(), F_OK), 0);
}

// What the program reads: exactly one line, the name, one blank, the
// password (blanks kept), a line feed, then the end of its input.
TEST_F(Login, TheLineTheProgramReads) {
    const std::string seen = dir_ + "/seen";
    const std::string program = script("recorder", "cat > '" + seen + "'\nexit 1");
    EXPECT_EQ(run(program, [] { login_and_logout("alice", " two  blanks "); }), "login=2\n");
    std::ifstream in(seen);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "alice  two  blanks \n");
}

TEST_F(Login, ProgramsThatCannotBeRun) {
    const std::string not_executable = dir_ + "/plain";
    std::ofstream(not_executable) << "not a program\n";
    for (const std::string &program : {dir_ + "/missing", not_executable, dir_})
        EXPECT_EQ(run(program, [] { login_and_logout("alice", password); }), "login=2\n")
            << program;
}

// A program that exits at once without reading, given a line longer than
// any socket buffer: the host neither dies of SIGPIPE nor keeps one pending,
// its signal mask is as it was, and a line not taken whole refuses the
// login although the program exits with 0.
TEST_F(Login, AProgramThatExitsWithoutReading) {
    const std::string program = script("quitter", "exit 0");
    EXPECT_EQ(run(program,
                  [] {
                      const std::string long_password(4 << 20, 'p');
                      sigset_t before, after, pending;
                      pthread_sigmask(SIG_SETMASK, nullptr, &before);
                      login_and_logout("alice", long_password.c_str());
                      pthread_sigmask(SIG_SETMASK, nullptr, &after);
                      sigpending(&pending);
                      bool kept = true;
                      for (int s = 1; s < SIGRTMAX; ++s)
                          kept = kept && sigismember(&before, s) == sigismember(&after, s);
                      std::printf("mask kept=%d pending=%d\n", kept,
                                  sigismember(&pending, SIGPIPE));
                  }),
              "login=2\nmask kept=1 pending=0\n");
}

// A program that never ends is killed at the time limit and reaped.
TEST_F(Login, AProgramThatHangsIsKilledAtTheTimeLimit) {
    const std::string program = script("sleeper", "exec sleep 60");
    EXPECT_EQ(run(
                  program,
                  [] {
                      const auto start = std::chrono::steady_clock::now();
                      login_and_logout("alice", password);
                      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count();
                      std::printf("within=%d reaped=%d\n", seconds < 10,
                                  waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
                  },
                  "1"),
              "login=2\nwithin=1 reaped=1\n");
}

// The program's path: a relative name is looked for in WXR_ACF1_PATH, made
// absolute when the component starts, or else in the executable's own
// directory, never in the current one; all of it settled once.
TEST_F(Login, WhereTheProgramIsFound) {
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
    script("sub/accept", "cat >/dev/null\nexit 0");
    script("accept", "exit 1"); // in the current directory: never run
    const std::string dir = dir_;
    EXPECT_EQ(run("accept",
                  [&] {
                      if (chdir(dir.c_str()) != 0) std::abort();
                      setenv("WXR_ACF1_PATH", "sub", 1);
                      login_and_logout("alice", password);
                      // Neither a new directory nor new settings change it.
                      if (chdir("/") != 0) std::abort();
                      setenv("WXR_ACF1_PROGRAM", "/bin/false", 1);
                      BSS1_SetEnv("WXR_ACF1_PROGRAM", 0, "/bin/false", UINT64_MAX);
                      setenv("WXR_ACF1_PATH", "/nonexistent", 1);
                      login_and_logout("alice", password);
                  }),
              "login=0 handle=yes logout=0,5\nlogin=0 handle=yes logout=0,5\n");

    // Without WXR_ACF1_PATH: the directory of the running executable.
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    const std::string own = std::string(exe).substr(0, std::string(exe).rfind('/'));
    const std::string name = "wxr-acf-test-" + std::to_string(getpid());
    std::ofstream(own + "/" + name) << "#!/bin/sh\ncat >/dev/null\nexit 0\n";
    ASSERT_EQ(chmod((own + "/" + name).c_str(), 0755), 0);
    script(name, "exit 1");
    EXPECT_EQ(run(name,
                  [&] {
                      if (chdir(dir.c_str()) != 0) std::abort();
                      unsetenv("WXR_ACF1_PATH");
                      login_and_logout("alice", password);
                  }),
              "login=0 handle=yes logout=0,5\n");
    unlink((own + "/" + name).c_str());
}

// After the call the password is nowhere in the heap: every copy the
// component made was cleared before it was freed. The scan covers the whole
// heap of the process; a block freed without clearing shows that it sees
// freed blocks (whose first bytes the allocator reuses: the scan looks for
// the password's second half).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
bool heap_holds(const char *text, size_t length) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("[heap]") == std::string::npos) continue;
        unsigned long low, high;
        if (std::sscanf(line.c_str(), "%lx-%lx", &low, &high) != 2) continue;
        if (memmem(reinterpret_cast<void *>(low), high - low, text, length) != nullptr) return true;
    }
    return false;
}

TEST_F(Login, NoCopyOfThePasswordIsLeftInTheHeap) {
    EXPECT_EQ(run(WXR_CHECKER,
                  [] {
                      // The caller's own copy lives outside the heap.
                      static char secret[65];
                      static char half[33];
                      for (int i = 0; i < 64; ++i)
                          secret[i] = static_cast<char>('A' + (i * 7 + 3) % 26);
                      std::memcpy(half, secret + 32, 32);
                      ACF1_item_t items[] = {item(ACF1_USER, "alice"), item(ACF1_PASSWORD, secret)};
                      uint32_t handle = 0;
                      std::printf("login=%u\n", ACF1_Login(&handle, 2, items));
                      explicit_bzero(secret, sizeof secret);
                      std::printf("left=%d\n", heap_holds(half, 32));
                      char *careless = static_cast<char *>(std::malloc(96));
                      std::memcpy(careless + 40, half, 32);
                      std::free(careless);
                      std::printf("careless=%d\n", heap_holds(half, 32));
                  }),
              "login=2\nleft=0\ncareless=1\n");
}
#endif

TEST_F(Login, RunningOutOfMemory) {
    const std::string out = run(WXR_CHECKER, [] {
        login_and_logout("alice", password); // the component and its type, once
        ACF1_item_t items[] = {item(ACF1_USER, "alice"), item(ACF1_PASSWORD, password)};
        int failures = 0, bad = 0;
        const int64_t allocations = wxr_test::ForEachAllocationFailure([&](int64_t) {
            uint32_t handle = 0;
            const uint32_t rc = ACF1_Login(&handle, 2, items);
            if (rc == ACF1_Accepted) return ACF1_Logout(handle) == 0;
            ++failures;
            // No memory for a copy or the record; for the spawn (refused);
            // for the resource.
            if (rc != ACF1_NoMemory && rc != ACF1_Refused && rc != ACF1_NoResource) ++bad;
            return rc == ACF1_NoMemory || rc == ACF1_Refused || rc == ACF1_NoResource;
        });
        std::printf("ok=%d bad=%d\n", allocations >= 3 && failures >= 3, bad);
    });
    EXPECT_EQ(out, "login=0 handle=yes logout=0,5\nok=1 bad=0\n");
}

} // namespace
