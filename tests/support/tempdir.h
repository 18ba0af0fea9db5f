// SPDX-License-Identifier: Apache-2.0
// A scratch directory of a test's own under /tmp, by its real path (so that
// paths the library makes absolute compare equal), removed with everything
// in it at the end.
#pragma once

#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace wxr_test {

class TempDir {
  public:
    explicit TempDir(const char *tag = "test") {
        std::string pattern = std::string("/tmp/wxr-") + tag + "-XXXXXX";
        char real[PATH_MAX];
        if (mkdtemp(pattern.data()) != nullptr && realpath(pattern.c_str(), real) != nullptr)
            path_ = real;
    }
    // Removed without a shell, so that a test whose environment has grown
    // past what a program may be started with still leaves nothing behind.
    ~TempDir() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // Empty when the directory could not be made.
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

    // Writes `content` to the file `name` in the directory; returns its path.
    std::string write(const std::string &name, const std::string &content) const {
        const std::string file = *this / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

  private:
    std::string path_;
};

} // namespace wxr_test
