// SPDX-License-Identifier: Apache-2.0
// Running a piece of a test in a child process, for what ends the process
// (aborts with a message) or must happen in a process of its own.
#pragma once

#include <functional>
#include <string>

namespace wxr_test {

struct ChildResult {
    int exit_code = -1; // exit status, or -1 when a signal ended the child
    int signal = 0;     // the signal that ended the child, or 0
    std::string output; // what the child wrote to standard output
};

// Forks; the child runs `body` with standard output on a pipe and exits 0
// when it returns. The parent collects the output and the child's end.
ChildResult RunInChild(const std::function<void()> &body);

} // namespace wxr_test
