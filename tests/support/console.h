// SPDX-License-Identifier: Apache-2.0
// A console for tests of management commands: runs a line and hands back
// every byte of output it queued.
#pragma once

#include "crf1.h"

#include <cstdint>
#include <string>

namespace wxr_test {

class Console {
  public:
    Console() { created_ = CRF1_New(&handle_, nullptr); }
    ~Console() {
        if (handle_ != 0) CRF1_Delete(handle_);
    }
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    uint32_t handle() const { return handle_; }
    // The result of CRF1_New.
    uint32_t created() const { return created_; }

    uint32_t Execute(const std::string &line, uint64_t *waiting = nullptr) {
        return CRF1_Execute(handle_, line.data(), line.size(), waiting);
    }
    // Everything waiting, fetched until CRF1_Fetch has no more.
    std::string Fetch() {
        std::string out;
        char buffer[1024];
        uint64_t n = 0;
        while (CRF1_Fetch(handle_, buffer, sizeof buffer, &n) == CRF1_Success)
            out.append(buffer, n);
        return out;
    }
    // Runs a line and returns its output; its result goes to *result.
    std::string Run(const std::string &line, uint32_t *result = nullptr) {
        const uint32_t rc = Execute(line);
        if (result != nullptr) *result = rc;
        return Fetch();
    }

  private:
    uint32_t handle_ = 0;
    uint32_t created_ = 0;
};

// A line run on a console of its own: its result and its output.
struct Answer {
    uint32_t result;
    std::string output;
};

inline Answer RunLine(const std::string &line) {
    Console console;
    Answer a;
    a.output = console.Run(line, &a.result);
    return a;
}

} // namespace wxr_test
