// SPDX-License-Identifier: Apache-2.0
// Running a piece of a test in a child process, for what ends the process
// (aborts with a message) or must happen in a process of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace wxr_test {

struct ChildResult {
    int exit_code = -1; // exit status, or -1 when a signal ended the child
    int signal = 0;     // the signal that ended the child, or 0
    std::string output; // what the child wrote to standard output
};

// Forks; the child runs `body` with standard output on a pipe and exits 0
// when it returns. The parent collects the output and the child's end.
ChildResult RunInChild(const std::function<void()> &body);

// Runs `program` in a child with exactly `argv` (argv[0] included) and `env`
// as its arguments and environment, from `cwd` unless it is empty. With
// `alarm_seconds`, a program that blocks that long dies of SIGALRM instead
// of hanging the test. An exit code of 126 means the directory could not be
// entered, 127 that the program could not be run.
ChildResult ExecInChild(const std::string &program, const std::vector<std::string> &argv,
                        const std::vector<std::string> &env, const std::string &cwd = "",
                        unsigned alarm_seconds = 0);

} // namespace wxr_test
