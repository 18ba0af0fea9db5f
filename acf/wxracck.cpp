// SPDX-License-Identifier: Apache-2.0
// One run of the checking program: WXRAC_RunCheck.
//
// The program is started with posix_spawn, never through a shell. Its
// standard input is one end of a socket pair; standard output and error go
// to /dev/null; every other descriptor is closed in the child, whatever the
// host left open without close-on-exec; its signal mask is empty and every
// signal has its default action. The line goes out with send(MSG_NOSIGNAL),
// so a program that never reads, or exits at once, makes the send fail
// instead of raising SIGPIPE in the host. The whole run, sending included, is
// bounded by the component's time limit; a program still running then is
// killed and reaped.
#include "acf/internal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

int64_t now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A descriptor of 3 or more, close-on-exec, in place of `fd`, so that the
// child's descriptors 0 to 2 can be arranged without clobbering it.
int above_standard(int fd) {
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Sends the line whole before `deadline`; false when the program stopped
// taking it (closed its input, ended) or the time ran out.
bool send_line(int fd, const char *line, uint64_t length, int64_t deadline) {
    while (length > 0) {
        const ssize_t n = send(fd, line, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            line += n;
            length -= static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        struct pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
    return true;
}

// Waits for the child until `deadline`, then kills it; its wait status, and
// whether it ended by itself.
bool reap(pid_t pid, int64_t deadline, int *status) {
    int64_t nap_us = 200;
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false; // lost (SIGCHLD ignored by the host)
        if (now_ms() >= deadline) break;
        struct timespec nap = {0, static_cast<long>(nap_us) * 1000};
        nanosleep(&nap, nullptr);
        if (nap_us < 20000) nap_us *= 2;
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

struct spawn_setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ready = false;

    bool prepare(int input) {
        if (posix_spawn_file_actions_init(&actions) != 0) return false;
        if (posix_spawnattr_init(&attributes) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        ready = true;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        return posix_spawn_file_actions_adddup2(&actions, input, 0) == 0 &&
               posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
               posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
               posix_spawnattr_setflags(&attributes,
                                        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~spawn_setup() {
        if (!ready) return;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

bool WXRAC_RunCheck(const WXRAC_cvt_t *cvt, const char *line, uint64_t length, int *status) {
    *status = 0;
    if (cvt->program == nullptr) return false;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const int ours = above_standard(ends[0]);
    const int theirs = above_standard(ends[1]);
    if (ours < 0 || theirs < 0) {
        if (ours >= 0) close(ours);
        if (theirs >= 0) close(theirs);
        return false;
    }

    const int64_t deadline = now_ms() + cvt->timeout_ms;
    pid_t pid = -1;
    bool started = false;
    {
        spawn_setup setup;
        if (setup.prepare(theirs)) {
            char *argv[] = {const_cast<char *>(cvt->program), nullptr};
            started = posix_spawn(&pid, cvt->program, &setup.actions, &setup.attributes, argv,
                                  environ) == 0;
        }
    }
    close(theirs);
    if (!started) {
        close(ours);
        return false;
    }
    const bool sent = send_line(ours, line, length, deadline);
    close(ours); // the end of the program's input
    const bool ended = reap(pid, deadline, status);
    return sent && ended && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}
