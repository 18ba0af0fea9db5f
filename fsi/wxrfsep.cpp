// SPDX-License-Identifier: Apache-2.0
// The executable's directory: FSI1_ExecutablePath.
#include "fsi/internal.h"
#include "ras/trace.h"

#include <cstring>

// Finds the directory the running program was loaded from and returns it as an absolute path. The
// directory comes from the program's own name when that holds a '/', else from a search of PATH.
// Both routes hand on an unterminated byte run with its length, which WXRFS_AbsolutePath then
// completes and bounds against the caller's buffer.
RAS1_UNIT("wxrfsep", "1.1", "*", RAS1_KERNEL | RAS1_FILE | RAS1_OBJECT, vzbld00);

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Looks for `name` in the directories of PATH and stores the first that has
// it, without a trailing '/', in `directory` (FSI1_PATH_SIZE bytes).
bool search_path(const char *name, uint64_t name_length, char *directory, uint64_t &length) {
    const char *path = BSS1_LocateEnv("PATH");
    if (path == nullptr) return false;
    const char *cursor = path;
    const size_t total = std::strlen(path);
    // The tokenizer counts in 32 bits, so a longer PATH is searched only in its first UINT32_MAX
    // bytes.
    uint32_t remaining = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    const char *element;
    uint32_t element_length;
    while (BSS1_Tokenize(&cursor, &remaining, &element, &element_length, ":") == STC1_Success) {
        while (element_length > 0 && is_space(element[0])) {
            ++element;
            --element_length;
        }
        while (element_length > 0 && is_space(element[element_length - 1]))
            --element_length;
        // An element that trimming left empty is skipped, not taken as the current directory.
        if (element_length == 0 || element[0] == ':') continue;
        // The 2 covers an added '/' and the terminator, keeping the copies below inside
        // `candidate`; an overlong element does not end the search.
        if (element_length + name_length + 2 >= FSI1_PATH_SIZE) continue;
        char candidate[FSI1_PATH_SIZE];
        uint64_t n = element_length;
        std::memcpy(candidate, element, n);
        const bool has_slash = element[n - 1] == '/';
        if (!has_slash) candidate[n++] = '/';
        std::memcpy(candidate + n, name, name_length);
        candidate[n + name_length] = '\0';
        FSI1_info_t info;
        if (WXRFS_QueryInfo(candidate, &info) != FSI1_Success) continue;
        // "/opt/bin/" gives 8, and "/" gives 0, which the caller treats as the root directory.
        length = has_slash ? element_length - 1 : element_length;
        std::memcpy(directory, element, length);
        return true;
    }
    return false;
}

} // namespace

uint32_t FSI1_ExecutablePath(char *buffer, uint64_t size) {
    WXRRA_TRACE(trace, "FSI1_ExecutablePath", RAS1_PUBLIC);
    if (size == 0) return trace.exit(FSI1_TooLong);
    buffer[0] = '\0';
    char name[FSI1_PATH_SIZE];
    const uint64_t n = BSS1_Info(BSS1_INFO_SYSEXEC, name, sizeof name);
    if (n == 0) return trace.exit(FSI1_NoExecutableName);
    if (n >= sizeof name) return trace.exit(FSI1_TooLong);

    char directory[FSI1_PATH_SIZE];
    uint64_t length;
    if (const void *slash = memrchr(name, '/', n)) {
        // "/usr/bin/tool" has its last '/' at 8, leaving "/usr/bin"; "/tool" leaves 0.
        length = static_cast<uint64_t>(static_cast<const char *>(slash) - name);
        std::memcpy(directory, name, length);
    } else if (!search_path(name, n, directory, length)) {
        return trace.exit(FSI1_NotOnSearchPath);
    }
    // An executable in the root directory has the empty directory, so that
    // directory + '/' + name is its path.
    if (length == 0) return trace.exit(FSI1_Success);
    // A relative result is resolved against the current directory: "bin" under "/home" becomes
    // "/home/bin".
    return trace.exit(WXRFS_AbsolutePath(directory, length, buffer, size));
}
