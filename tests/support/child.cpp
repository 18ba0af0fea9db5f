// SPDX-License-Identifier: Apache-2.0
#include "child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace wxr_test {

// Reads the child's output to its end before reaping it, so a child that writes more than the pipe
// holds cannot block against a waiting parent. If no pipe can be made, the result keeps exit_code
// -1 and signal 0.
ChildResult RunInChild(const std::function<void()> &body) {
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    // Text left in the buffer would be copied by fork and written again by the child, into the
    // pipe.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        body();
        std::fflush(stdout);
        _exit(0);
    }
    // While the parent holds a write end, read never reports end of file.
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

ChildResult ExecInChild(const std::string &program, const std::vector<std::string> &argv,
                        const std::vector<std::string> &env, const std::string &cwd,
                        unsigned alarm_seconds) {
    // The vectors of pointers are made before the fork: the child only
    // changes directory and runs the program.
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    return RunInChild([&] {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        // A pending alarm survives execve, so it still counts down in the new program.
        if (alarm_seconds != 0) alarm(alarm_seconds);
        execve(program.c_str(), args.data(), envp.data());
        // Reached only when execve fails, as success does not return.
        _exit(127);
    });
}

} // namespace wxr_test
