// SPDX-License-Identifier: Apache-2.0
// What the trace tests share: the log output taken over by a temporary file,
// the capture ring read back as lines, and the pattern of a record header.
#pragma once

#include "ras1.h"
#include "ras/internal.h"

#include <gtest/gtest.h>

#include "records.h"

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace ras_test {

using wxr_test::after_header;
using wxr_test::first_header;
using wxr_test::further_header;
using wxr_test::messages;
using wxr_test::split_lines;

inline WXRRA_cvt_t *state() {
    return WXRRA_Resolve("rastest", __LINE__);
}

// Makes `fd` the log's output and gives back the previous one's descriptor
// and ownership.
inline void set_output(int fd, bool owned, int *saved_fd = nullptr, bool *saved_owned = nullptr) {
    WXRRA_cvt_t *cvt = state();
    WXRRA_ClaimOutput(cvt);
    {
        WXRSS_LockGuard guard(cvt->log_lock);
        if (saved_fd != nullptr) *saved_fd = cvt->output_fd;
        if (saved_owned != nullptr) *saved_owned = cvt->output_owned;
        std::atomic_ref(cvt->output_fd).store(fd, std::memory_order_release);
        cvt->output_owned = owned;
        cvt->open_line = nullptr;
    }
    WXRRA_ReleaseOutput(cvt);
}

// While it lives, the log goes to a temporary file instead of standard
// output.
class LogFile {
  public:
    LogFile() : file_(std::tmpfile()) { set_output(fileno(file_), false, &saved_, &owned_); }
    ~LogFile() {
        set_output(saved_, owned_);
        std::fclose(file_);
    }
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Read while no record is written.
    std::string text() {
        WXRRA_cvt_t *cvt = state();
        WXRRA_ClaimOutput(cvt);
        struct Release {
            WXRRA_cvt_t *cvt;
            ~Release() { WXRRA_ReleaseOutput(cvt); }
        } release{cvt};
        std::fflush(file_);
        std::string all;
        std::rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            all.append(buffer, n);
        std::fseek(file_, 0, SEEK_END);
        return all;
    }
    std::vector<std::string> lines() { return split_lines(text()); }

  private:
    FILE *file_;
    int saved_ = -1;
    bool owned_ = false;
};

// Logical lines of a format stream, rejoined across segments.
struct Lines {
    std::vector<std::string> lines;
    std::string open;
    bool continues = false;
};

inline uint32_t collect_lines(void *argument, uint8_t *segments, uint64_t count) {
    auto *to = static_cast<Lines *>(argument);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t n = segments[0] & 0x7f;
        to->open.append(reinterpret_cast<char *>(segments + 1), n);
        if ((segments[0] & 0x80) == 0) {
            to->lines.push_back(to->open);
            to->open.clear();
        }
        segments += 1 + n;
    }
    return STC1_Success;
}

// The capture ring as RAS1_FormatCaptureBuffer prints it.
inline std::vector<std::string> captured_lines() {
    Lines sink;
    BSS1_format_t *stream = nullptr;
    BSS1_NewFormat(&stream, &sink, collect_lines, 0, 0);
    RAS1_FormatCaptureBuffer(stream);
    BSS1_EndFormat(stream);
    return sink.lines;
}

inline std::string hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(v));
    return text;
}

// Puts the trace configuration back: no default class, no filters, not
// suspended.
inline void reset_classes() {
    WXRRA_cvt_t *cvt = state();
    RAS1_SetClass(nullptr, 0);
    for (;;) {
        uint32_t id = 0;
        {
            WXRSS_LockGuard guard(cvt->lock);
            if (WXRSS_RingEmpty(&cvt->filters)) break;
            id = WXRSS_RingOwner<WXRRA_fdb_t>(cvt->filters.next)->identifier;
        }
        RAS1_DestroyFilter(id);
    }
    while (true) {
        {
            WXRSS_LockGuard guard(cvt->lock);
            if (cvt->suspend_count == 0) break;
        }
        RAS1_Event(nullptr, 0, RAS1_EV_RESUME);
    }
}

// The number of filters, and whether every one has a class; allocates
// nothing, so that it can run while an allocation failure is armed.
inline size_t filter_count(bool *all_classed = nullptr) {
    WXRRA_cvt_t *cvt = state();
    WXRSS_LockGuard guard(cvt->lock);
    size_t n = 0;
    bool classed = true;
    for (WXRSS_ring_t *l = cvt->filters.next; l != &cvt->filters; l = l->next) {
        ++n;
        classed = classed && WXRSS_RingOwner<WXRRA_fdb_t>(l)->trace_class != 0;
    }
    if (all_classed != nullptr) *all_classed = classed;
    return n;
}

// Takes the process's first-record output (the banner, the build notice)
// into a file that is thrown away, through `entry`.
inline void settle(RAS1_entry_t *entry) {
    LogFile discard;
    RAS1_SetClass(nullptr, RAS1_ERROR);
    RAS1_Sync(entry);
    RAS1_Printf(entry, 1, "start\n");
    RAS1_SetClass(nullptr, 0);
}

} // namespace ras_test
