// SPDX-License-Identifier: Apache-2.0
// A program whose whole life is one start-up of the basic services: it builds
// the state in its own process, with the environment, working directory and
// file name its driver chose, and prints what it is asked for, one line each:
//   @count           entries in the store right after start-up
//   @ignore          whether host values are ignored
//   @info:N          system information item N
//   @set:NAME=value  BSS1_SetEnv, printing its result
//   NAME             the value of NAME (BSS1_LocateEnv), or (null)
// Its main is exported, as the loader must see it to name the executable.
#include "bss1.h"
#include "env/internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("scenario", __LINE__);
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "@count") == 0) {
            std::printf("@count=%u\n", cvt->entry_count);
        } else if (std::strcmp(arg, "@ignore") == 0) {
            std::printf("@ignore=%d\n", cvt->ignore_host);
        } else if (std::strncmp(arg, "@info:", 6) == 0) {
            char buffer[4096];
            const uint64_t n =
                BSS1_Info(static_cast<uint32_t>(std::atoi(arg + 6)), buffer, sizeof buffer);
            std::printf("%s=%.*s\n", arg, static_cast<int>(n), buffer);
        } else if (std::strncmp(arg, "@set:", 5) == 0) {
            const char *eq = std::strchr(arg + 5, '=');
            if (eq == nullptr) return 2;
            std::printf(
                "%s=%d\n", arg,
                BSS1_SetEnv(arg + 5, static_cast<uint64_t>(eq - arg - 5), eq + 1, UINT64_MAX));
        } else {
            const char *value = BSS1_LocateEnv(arg);
            std::printf("%s=%s\n", arg, value != nullptr ? value : "(null)");
        }
    }
    return 0;
}
