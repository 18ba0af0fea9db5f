// SPDX-License-Identifier: Apache-2.0
// What the signal and fault-frame tests share. Every case that installs
// handlers or faults runs in a child of its own, forked before the child
// touches the library: the parent never calls it, so each child starts
// fresh. The child reports through its end (exit code 0 when every check
// held, or the signal that ended it) and what it wrote; a failed check
// writes "CHECK FAILED: ..." to standard error and exits 3.
#pragma once

#include "bss1.h"
#include "pfm1.h"
#include "sig1.h"

#include <gtest/gtest.h>

#include "records.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace sig_test {

using wxr_test::after_header;
using wxr_test::split_lines;

#define SIG_CHECK(cond)                                                                            \
    do {                                                                                           \
        if (!(cond)) ::sig_test::check_failed(__FILE__, __LINE__, #cond);                          \
    } while (0)

[[noreturn]] inline void check_failed(const char *file, int line, const char *what) {
    char text[512];
    const int n = std::snprintf(text, sizeof text, "CHECK FAILED: %s:%d: %s\n", file, line, what);
    [[maybe_unused]] ssize_t w = write(STDERR_FILENO, text, static_cast<size_t>(n));
    _exit(3);
}

struct Outcome {
    int status = 0; // as waitpid gives it
    std::string out;
    std::string err;

    bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool killed_by(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
    bool core() const { return WIFSIGNALED(status) && WCOREDUMP(status); }
    std::string describe() const {
        std::string d = WIFEXITED(status)     ? "exit " + std::to_string(WEXITSTATUS(status))
                        : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                              : "status " + std::to_string(status);
        return d + "\n--- stdout:\n" + out + "--- stderr:\n" + err;
    }
};

enum class Cores { none, allowed };

struct Options {
    std::vector<std::pair<std::string, std::string>> environment;
    Cores cores = Cores::none;
    const char *directory = nullptr; // where the child runs, when set
};

// Runs `body` in a child with standard output and standard error on pipes
// and the environment set first. Unless cores are allowed, the core-file
// limit is set to 0 once the basic services (which raise it) have started.
inline Outcome InChild(const std::function<void()> &body, const Options &options = {}) {
    Outcome outcome;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return outcome;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        for (const auto &[name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        if (options.directory != nullptr && chdir(options.directory) != 0) _exit(126);
        // The host's actions for the fault signals are the defaults, as in a
        // process that no sanitizer runtime handles them in.
        for (int host : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigaction(host, &action, nullptr);
        }
        alarm(30); // a case that hangs ends by SIGALRM
        BSS1_LocateEnv("WXR_SIG1");
        if (options.cores == Cores::none) {
            const struct rlimit none { 0, 0 };
            setrlimit(RLIMIT_CORE, &none);
        }
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *texts[2] = {&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0 && poll(fds, 2, 60000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (open > 0) kill(pid, SIGKILL);
    waitpid(pid, &outcome.status, 0);
    return outcome;
}

// The child ended normally with every check held.
#define EXPECT_CLEAN(outcome) EXPECT_TRUE((outcome).exited(0)) << (outcome).describe()

// The record texts of a log, in order.
inline std::vector<std::string> record_texts(const std::string &log) {
    std::vector<std::string> texts;
    for (const std::string &line : split_lines(log)) {
        std::string t = after_header(line);
        if (!t.empty()) texts.push_back(t);
    }
    return texts;
}

inline bool contains(const std::vector<std::string> &texts, const std::string &text) {
    for (const std::string &t : texts)
        if (t == text) return true;
    return false;
}

// Whether one record of a log matches `pattern` (its text after the thread).
inline bool has_record(const std::string &log, const std::string &pattern) {
    const std::regex r(pattern);
    for (const std::string &t : record_texts(log))
        if (std::regex_match(t, r)) return true;
    return false;
}

// The host's current action for a signal.
inline struct sigaction host_action(int host) {
    struct sigaction action {};
    sigaction(host, nullptr, &action);
    return action;
}

inline bool is_blocked(int host) {
    sigset_t set;
    pthread_sigmask(SIG_BLOCK, nullptr, &set);
    return sigismember(&set, host) == 1;
}

} // namespace sig_test
