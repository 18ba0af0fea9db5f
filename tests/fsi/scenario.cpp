// SPDX-License-Identifier: Apache-2.0
// A program that prints what FSI1_ExecutablePath finds for it, as its driver
// started it (under some name, from some directory, with some PATH):
//   rc=<result> path=<directory>
// Its main is exported, as the loader must see it to name the executable.
#include "fsi1.h"

#include <cstdio>

int main() {
    char buffer[FSI1_PATH_SIZE];
    const uint32_t rc = FSI1_ExecutablePath(buffer, sizeof buffer);
    std::printf("rc=%u path=%s\n", rc, buffer);
    return 0;
}
