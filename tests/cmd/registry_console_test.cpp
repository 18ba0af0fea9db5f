// SPDX-License-Identifier: Apache-2.0
// The console served on a Unix-domain socket: wxrctl against it, peers of
// another user, lines longer than the bound, clients that go mid-line or send
// garbage, 32 clients at once, a client that does not read, the path rules
// and the stop.
#include <gtest/gtest.h>

#include "child.h"
#include "registry_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using crf_test::Commands;

// Returns a connected blocking stream socket that the caller must close, or -1. The zeroed address
// and the copy of at most sizeof sun_path - 1 bytes keep the path NUL-terminated. SOCK_CLOEXEC
// keeps the descriptor out of the wxrctl processes started later. Start and the live-socket test
// take -1 to mean that the server is not listening yet.
int Connect(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One send may take only part of the data, so it goes on from the count already sent. MSG_NOSIGNAL
// makes a peer that has closed show as false; without it SIGPIPE would end the whole test process.
bool SendAll(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads one answer up to its NUL; "<closed: ...>" when the connection ends
// before it.
std::string ReadAnswer(int fd) {
    std::string out;
    for (;;) {
        // Reads one byte at a time, so nothing after the NUL is consumed and the next answer stays
        // in the socket for the next call.
        char c;
        const ssize_t n = recv(fd, &c, 1, 0);
        if (n <= 0) return "<closed: " + out + ">";
        if (c == '\0') return out;
        out += c;
    }
}

// Sends one line and waits for one answer. Answers to lines sent earlier on the same connection
// must have been read first, or one of them comes back here instead.
std::string Ask(int fd, const std::string &line) {
    if (!SendAll(fd, line + "\n")) return "<not sent>";
    return ReadAnswer(fd);
}

// Runs the server on a thread of the test process, so the test commands and their counters are
// shared with the test body. A test calls Start first; TearDown stops the server through the pipe
// and checks how it ended.
class ServedConsole : public testing::Test {
  protected:
    void Start(uint32_t max_clients = 0, uint32_t max_line = 0) {
        Commands();
        char pattern[] = "/tmp/wxrcrsv.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/run/console"; // the server makes run/
        // The server gets the read end. Both a byte written to the other end and the closing of
        // that end stop it; TearDown uses the byte.
        ASSERT_EQ(pipe2(stop_, O_CLOEXEC), 0);
        const CRF1_serve_t options = {sizeof(CRF1_serve_t), max_clients, max_line, stop_[0]};
        // options is captured by copy because the thread outlives this function's frame. path_ and
        // result_ are used through this, which holds because TearDown joins the thread before the
        // fixture goes.
        server_ = std::thread(
            [this, options] { result_.store(CRF1_ServeConsole(path_.c_str(), &options)); });
        // Tries to connect up to 500 times, 10 ms apart, so for about 5 seconds. The connection
        // that gets through is only a probe and is closed unused.
        for (int i = 0; i < 500; ++i) {
            const int fd = Connect(path_);
            if (fd >= 0) {
                close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the console did not come up";
    }

    void TearDown() override {
        // A test that skips before calling Start has no thread, no pipe and no directory to clean
        // up.
        if (server_.joinable()) {
            // The order matters: the byte stops the server, the join makes result_ final, and only
            // then may the pipe that the server watches be closed.
            EXPECT_EQ(write(stop_[1], "x", 1), 1);
            server_.join();
            EXPECT_EQ(result_.load(), CRF1_Success);
            struct stat st {};
            EXPECT_NE(lstat(path_.c_str(), &st), 0) << "the socket is removed";
            close(stop_[0]);
            close(stop_[1]);
            // rmdir removes only empty directories, so the inner one goes first, and both go only
            // if the server has removed its socket.
            rmdir((dir_ + "/run").c_str());
            rmdir(dir_.c_str());
        }
    }

    // wxrctl with these arguments and this standard input.
    wxr_test::ChildResult Wxrctl(const std::vector<std::string> &args,
                                 const std::string &input = "") {
        int in[2];
        EXPECT_EQ(pipe(in), 0);
        // All the input is written before a reader exists, so it must fit in the pipe's own buffer
        // or this write would block for good.
        EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        // Closed before the child starts: a write end left open would keep wxrctl from ever seeing
        // the end of its standard input.
        close(in[1]);
        wxr_test::ChildResult r = wxr_test::RunInChild([&] {
            dup2(in[0], STDIN_FILENO);
            std::vector<char *> argv = {const_cast<char *>(WXRCTL)};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            // Its complaints are not part of the output compared.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execv(WXRCTL, argv.data());
            // Reached only when execv fails. 127 is none of the exit codes 0, 1 and 2 that the
            // tests expect of wxrctl.
            _exit(127);
        });
        close(in[0]);
        return r;
    }

    std::string dir_;
    std::string path_;
    int stop_[2] = {-1, -1};
    std::thread server_;
    // Starts at a value other than CRF1_Success, so that a result that was never stored cannot
    // pass for a good one.
    std::atomic<uint32_t> result_{0xFFFFFFFF};
};

TEST_F(ServedConsole, WxrctlRunsOneLineAndPrintsItsAnswer) {
    Start();
    wxr_test::ChildResult r = Wxrctl({path_, "rtest", "echo", "a", "b"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "echo: a b\n");
    // A single argument is a command line too: the quotes inside it reach the scanner, which takes
    // 'x y' as one word.
    r = Wxrctl({path_, "rtest echo 'x y'"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "echo: x y\n");
    // The exit code tells whether an answer came, not whether the command worked: an unknown
    // command still gives 0. With no server at the path it is 1, and without arguments 2.
    r = Wxrctl({path_, "nosuch"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "Command nosuch not found\n");
    r = Wxrctl({dir_ + "/nothing-here", "res1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(Wxrctl({}).exit_code, 2);
}

TEST_F(ServedConsole, WxrctlReadsLinesWhenNoCommandIsGiven) {
    Start();
    // The empty line in the middle adds nothing to wxrctl's output, although the server answers an
    // empty line sent to it directly, as the next test shows.
    const wxr_test::ChildResult r = Wxrctl({path_}, "rtest echo 1\n\nrtest lines t 2\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "echo: 1\nt 0\nt 1\n");
}

TEST_F(ServedConsole, LinesOfOneClientAreAnsweredInOrder) {
    Start();
    const int fd = Connect(path_);
    ASSERT_GE(fd, 0);
    // Three lines in one send: the server has to split them itself and give each its own
    // NUL-terminated answer, the empty one included.
    ASSERT_TRUE(SendAll(fd, "rtest echo a\nrtest echo b\n\n"));
    EXPECT_EQ(ReadAnswer(fd), "echo: a\n");
    EXPECT_EQ(ReadAnswer(fd), "echo: b\n");
    EXPECT_EQ(ReadAnswer(fd), "LEX1_Token status code 2\n");
    // NUL bytes of the output are left out of the answer.
    EXPECT_EQ(Ask(fd, "rtest nul"), "a\xFF"
                                    "b\n");
    close(fd);
}

TEST_F(ServedConsole, ALineLongerThanTheBoundIsRefusedAndTheClientGoesOn) {
    Start(0, 64);
    const int fd = Connect(path_);
    ASSERT_GE(fd, 0);
    // 65 bytes is one more than the bound; the line end is not counted.
    EXPECT_EQ(Ask(fd, std::string(65, 'x')), "Command line longer than 64 bytes\n");
    // "rtest echo " is 11 bytes, so 53 more make a line of exactly 64, the longest that is
    // accepted.
    const std::string word(64 - 11, 'y');
    EXPECT_EQ(Ask(fd, "rtest echo " + word), "echo: " + word + "\n");
    // Sent in pieces, much longer than the buffer.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(SendAll(fd, std::string(1000, 'z')));
    // The ten pieces and this last byte form one line of 10,001 bytes. It gets a single refusal,
    // so the next answer read belongs to the next line.
    EXPECT_EQ(Ask(fd, "z"), "Command line longer than 64 bytes\n");
    EXPECT_EQ(Ask(fd, "rtest echo after"), "echo: after\n");
    close(fd);
}

TEST_F(ServedConsole, ClientsThatGoMidLineOrSendGarbageDisturbNothing) {
    Start();
    // Other tests in this process may have run the command already, so the counts below are
    // relative to this one.
    const int before = crf_test::count_runs.load();
    int fd = Connect(path_);
    ASSERT_TRUE(SendAll(fd, "rtest count")); // no line end: never run
    close(fd);
    fd = Connect(path_);
    ASSERT_TRUE(SendAll(fd, "rtest count\n")); // gone before its answer
    close(fd);
    fd = Connect(path_);
    std::string garbage;
    // 7919 is odd, so the products modulo 256 pass through every byte value, NUL included, once in
    // 256 steps. The line end is replaced so that the garbage stays one line with one answer.
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919) % 256 == '\n' ? 'x' : (i * 7919) % 256);
    const std::string answer = Ask(fd, garbage.substr(0, 4000));
    EXPECT_EQ(answer.find("<closed"), std::string::npos) << answer;
    EXPECT_EQ(Ask(fd, "((( \"unclosed"), "LEX1_String status code 0,5,1,'('\n");
    // Two more runs than before: the second client's complete line, run although the client had
    // left, and this one. The line without an end adds none.
    EXPECT_EQ(Ask(fd, "rtest count"), "count: " + std::to_string(before + 2) + "\n");
    close(fd);
}

TEST_F(ServedConsole, ThirtyTwoClientsAtOnce) {
    Start(32);
    constexpr int clients = 32;
    std::vector<int> fds;
    // Each client gets an answer before the next one connects, which shows that it is being served
    // and not merely waiting to be accepted.
    for (int i = 0; i < clients; ++i) {
        fds.push_back(Connect(path_));
        ASSERT_GE(fds.back(), 0);
        ASSERT_EQ(Ask(fds.back(), "rtest echo hello"), "echo: hello\n");
    }
    pthread_barrier_t start;
    pthread_barrier_init(&start, nullptr, clients);
    std::atomic<int> good{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < clients; ++i)
        pool.emplace_back([&, i] {
            pthread_barrier_wait(&start);
            // The tag names both client and round, such as c3k7, so an answer sent to the wrong
            // client or out of turn does not match. A mismatch returns early and leaves good below
            // 32.
            for (int k = 0; k < 20; ++k) {
                const std::string tag = "c" + std::to_string(i) + "k" + std::to_string(k);
                if (Ask(fds[i], "rtest lines " + tag + " 3") !=
                    tag + " 0\n" + tag + " 1\n" + tag + " 2\n")
                    return;
            }
            good.fetch_add(1);
        });
    for (auto &t : pool)
        t.join();
    pthread_barrier_destroy(&start);
    EXPECT_EQ(good.load(), clients);

    // One more is told and sent away; once a place is free it is served.
    int extra = Connect(path_);
    ASSERT_GE(extra, 0);
    EXPECT_EQ(ReadAnswer(extra), "Too many console clients\n");
    EXPECT_EQ(ReadAnswer(extra), "<closed: >");
    close(extra);
    close(fds.back());
    fds.pop_back();
    std::string answer;
    // The server notices the closed connection in its own time, so a new client may still be
    // turned away at first. Tries for about 2 seconds.
    for (int i = 0; i < 200; ++i) {
        extra = Connect(path_);
        answer = Ask(extra, "rtest echo late");
        close(extra);
        if (answer == "echo: late\n") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(answer, "echo: late\n");
    for (int fd : fds)
        close(fd);
}

TEST_F(ServedConsole, AClientThatDoesNotReadStallsOnlyItself) {
    Start();
    const int greedy = Connect(path_);
    ASSERT_GE(greedy, 0);
    // With a blocking socket, send could hang this test once the server stops reading; now it
    // fails and ends the loop below.
    fcntl(greedy, F_SETFL, O_NONBLOCK);
    std::string lines;
    // 8,000 bytes of commands ask for 400 times 3,890 bytes, about 1.5 MB of answers that are
    // never read.
    for (int i = 0; i < 400; ++i)
        lines += "rtest lines big 500\n";
    size_t sent = 0;
    while (sent < lines.size()) {
        const ssize_t n = send(greedy, lines.data() + sent, lines.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    const int other = Connect(path_);
    ASSERT_GE(other, 0);
    // Asked while the greedy client is still connected with its answers unread.
    EXPECT_EQ(Ask(other, "rtest echo served"), "echo: served\n");
    close(other);
    close(greedy);
}

// Only the process's own user (or root) is served. Run as root, a child
// that drops to nobody is refused: by the directory's mode, and by the peer
// check when the directory and the socket are opened up.
TEST_F(ServedConsole, PeersOfAnotherUserAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    const passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    Start();
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const int before = crf_test::count_runs.load();
    // Exit codes of the child: 3 when it could not change user, 2 when it could not connect, 0
    // when it was cut off without an answer, 1 when it got a byte of one.
    auto as_nobody = [&] {
        return wxr_test::RunInChild([&] {
            // The groups go before the user, because after setuid the process no longer has the
            // right to change them.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
            const int fd = Connect(path_);
            if (fd < 0) _exit(2);
            if (!SendAll(fd, "rtest count\n")) _exit(0); // refused before it was sent
            // Closed (or reset, the line unread) without a byte of answer.
            char c;
            _exit(recv(fd, &c, 1, 0) <= 0 ? 0 : 1);
        });
    };
    EXPECT_EQ(as_nobody().exit_code, 2) << "the directory keeps other users out";
    // Search permission on both directories and write permission on the socket let the other user
    // connect, so only the server's check of the peer is left to refuse it.
    ASSERT_EQ(chmod((dir_ + "/run").c_str(), 0711), 0);
    ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
    EXPECT_EQ(as_nobody().exit_code, 0) << "connected, then disconnected unanswered";
    // An unchanged count shows that the line was not run, beyond its answer being withheld.
    EXPECT_EQ(crf_test::count_runs.load(), before);
    const int fd = Connect(path_);
    EXPECT_EQ(Ask(fd, "rtest count"), "count: " + std::to_string(before + 1) + "\n");
    close(fd);
}

// ---- the path and the stop ------------------------------------------------------------

uint32_t serve_once(const std::string &path, int stop) {
    const CRF1_serve_t options = {sizeof(CRF1_serve_t), 0, 0, stop};
    return CRF1_ServeConsole(path.c_str(), &options);
}

TEST(ConsoleSocket, PathsThatAreRefused) {
    Commands();
    char pattern[] = "/tmp/wxrcrsv.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    int stop[2];
    ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
    ASSERT_EQ(write(stop[1], "x", 1), 1); // a server that starts stops at once

    EXPECT_EQ(CRF1_ServeConsole(nullptr, nullptr), CRF1_BadSocketPath);
    // The name alone is longer than sun_path, so the path cannot be put into a socket address.
    EXPECT_EQ(serve_once(dir + "/" + std::string(200, 'p'), stop[0]), CRF1_BadSocketPath);
    EXPECT_EQ(serve_once(dir + "/", stop[0]), CRF1_BadSocketPath);
    // The server makes one missing directory, as it does for run/ in the fixture, but not two.
    EXPECT_EQ(serve_once(dir + "/missing/deeper/socket", stop[0]), CRF1_BadSocketPath);
    ASSERT_EQ(mkdir((dir + "/open").c_str(), 0755), 0);
    // The umask may take bits away from mkdir's mode; chmod sets exactly 0755, which is refused
    // because others can enter.
    ASSERT_EQ(chmod((dir + "/open").c_str(), 0755), 0);
    EXPECT_EQ(serve_once(dir + "/open/socket", stop[0]), CRF1_BadSocketPath);
    ASSERT_EQ(mkdir((dir + "/private").c_str(), 0700), 0);
    // The link leads to a directory of mode 0700 that would be accepted by its own name, so it is
    // the link that is refused.
    ASSERT_EQ(symlink((dir + "/private").c_str(), (dir + "/link").c_str()), 0);
    EXPECT_EQ(serve_once(dir + "/link/socket", stop[0]), CRF1_BadSocketPath);
    const std::string file = dir + "/private/file";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_EQ(serve_once(file, stop[0]), CRF1_BadSocketPath);

    // A stale socket is replaced; the new one has mode 0600.
    const std::string stale = dir + "/private/stale";
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, stale.c_str());
        // bind creates the file and close leaves it behind with nobody listening, which is what
        // makes it stale.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        close(fd);
    }
    EXPECT_EQ(serve_once(stale, stop[0]), CRF1_Success);
    struct stat st {};
    EXPECT_NE(lstat(stale.c_str(), &st), 0) << "removed at the stop";

    // A live one is left alone.
    int live_stop[2];
    // The live server has its own stop pipe, because the shared one already holds a byte and would
    // end it at once.
    ASSERT_EQ(pipe2(live_stop, O_CLOEXEC), 0);
    const std::string live = dir + "/private/live";
    std::atomic<uint32_t> first{0xFFFFFFFF};
    std::thread server([&] { first.store(serve_once(live, live_stop[0])); });
    while (Connect(live) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(lstat(live.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A socket that somebody answers on gives CRF1_SocketFailed, not the CRF1_BadSocketPath of an
    // unacceptable path.
    EXPECT_EQ(serve_once(live, stop[0]), CRF1_SocketFailed);
    close(live_stop[1]); // the other end closed: stop
    server.join();
    EXPECT_EQ(first.load(), CRF1_Success);
    EXPECT_NE(lstat(live.c_str(), &st), 0);

    close(stop[0]);
    close(stop[1]);
    close(live_stop[0]);
    unlink(file.c_str());
    unlink((dir + "/link").c_str());
    // The empty string stands for dir itself and must come last, after the directories inside it
    // are gone.
    for (const char *d : {"/private", "/open", ""})
        rmdir((dir + d).c_str());
}

} // namespace
