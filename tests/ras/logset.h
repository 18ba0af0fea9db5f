// SPDX-License-Identifier: Apache-2.0
// What the log file set's tests share: a scratch directory, a log
// setting applied with its messages collected, files read back, and
// the set's state read under the log lock.
#pragma once

#include "support.h"
#include "tempdir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ras_test {

using wxr_test::TempDir;

struct Applied {
    uint32_t status;
    std::vector<std::string> messages;
};

// Applies `text` as the value of WXR_RAS1_LOG, collecting its messages.
inline Applied configure(const std::string &text) {
    state(); // registers the variable
    Lines sink;
    BSS1_format_t *stream = nullptr;
    BSS1_NewFormat(&stream, &sink, collect_lines, 0, 0);
    const uint32_t status = BSS1_ConfigSet(stream, "WXR_RAS1_LOG", text.data(), text.size());
    BSS1_EndFormat(stream);
    return {status, sink.lines};
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline uint64_t file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The names in a directory, sorted.
inline std::vector<std::string> listing(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Holds the output, as the writer does, while it lives; then the log lock.
class Quiet {
  public:
    Quiet() : cvt_(state()) {
        WXRRA_ClaimOutput(cvt_);
        BSS1_GetLock(&cvt_->log_lock);
    }
    ~Quiet() {
        BSS1_ReleaseLock(&cvt_->log_lock);
        WXRRA_ReleaseOutput(cvt_);
    }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;
    WXRRA_cvt_t *operator->() const { return cvt_; }

  private:
    WXRRA_cvt_t *cvt_;
};

// The log state that a configuration leaves.
struct SetState {
    std::vector<std::string> names;
    std::string current; // the current name
    std::string inventory;
    uint64_t size_limit = 0;
    uint64_t reset_value = 0;
    uint32_t maxfiles = 0;
    uint32_t preserve = 0;
    bool on_file = false; // the output is a file of the set
};

inline SetState set_state() {
    Quiet cvt;
    SetState s;
    for (uint32_t i = 0; i < cvt->name_count; ++i)
        s.names.push_back(cvt->log_names[i]);
    if (cvt->name_count != 0) s.current = cvt->log_names[cvt->current_name];
    if (cvt->inventory != nullptr) s.inventory = cvt->inventory;
    s.size_limit = cvt->size_limit;
    s.reset_value = cvt->reset_value;
    s.maxfiles = cvt->maxfiles;
    s.preserve = cvt->preserve;
    s.on_file = cvt->output_owned;
    return s;
}

// Moves the output to the next file, as a record that does not fit does.
inline void switch_log() {
    Quiet cvt;
    WXRRA_SwitchLog(state(), WXRRA_switch::wrap);
}

// How many lines of `log` end with `text`.
inline size_t record_count_of(const std::string &log, const std::string &text) {
    size_t n = 0;
    for (const std::string &line : split_lines(log))
        n += line.size() >= text.size() &&
             line.compare(line.size() - text.size(), text.size(), text) == 0;
    return n;
}

// Puts the log back as construction left it: standard output, no set, no
// inventory, nothing counted.
inline void reset_log_set() {
    Quiet cvt;
    for (char *&name : cvt->log_names) {
        std::free(name);
        name = nullptr;
    }
    std::free(cvt->inventory);
    std::free(cvt->pattern);
    std::free(cvt->output_name);
    cvt->inventory = cvt->pattern = cvt->output_name = nullptr;
    if (cvt->output_owned) close(cvt->output_fd);
    std::atomic_ref(cvt->output_fd).store(STDOUT_FILENO, std::memory_order_release);
    cvt->output_owned = false;
    cvt->output_cut = false;
    cvt->output_failed = false;
    cvt->open_line = nullptr;
    cvt->name_count = cvt->current_name = 0;
    cvt->preserve = cvt->maxfiles = cvt->longest_name = 0;
    cvt->size_limit = cvt->reset_value = cvt->file_bytes_left = 0;
    cvt->bytes_lost = 0;
    for (int32_t &fd : cvt->discarded) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    cvt->discarded_count = 0;
}

// Removed files whose storage is not all given back yet.
inline int discarded_open() {
    Quiet cvt;
    int n = 0;
    for (int32_t fd : cvt->discarded)
        n += fd >= 0;
    return n;
}

inline uint64_t bytes_lost() {
    Quiet cvt;
    return cvt->bytes_lost;
}

} // namespace ras_test
