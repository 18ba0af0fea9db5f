// SPDX-License-Identifier: Apache-2.0
// Environment files and assignment lines.
//
// A file is read into the store's line buffer one logical line at a time and
// each line is applied as an assignment; an assignment to WXR_ENVPATH reads
// the named file at once, nested. The line buffer is shared by all files, so
// a nested read reuses it from its start: an include is the last use of the
// line that names it, and the outer read re-reads the buffer's address for
// its next line, because the nested read may have grown it.
//
// Includes are bounded three ways: at most 128 nested, at most 1,024 in one
// load, and a file that is already being read (the same device and inode)
// is not read again; such an include is refused without a message.
#include "env/internal.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t include_limit = 128;
constexpr int32_t load_include_limit = 1024;
constexpr uint64_t line_granule = 256;

// Process-wide, guarded like the store (store_lock or start-up).
constinit int32_t include_depth = 0;
constinit int32_t includes_in_load = 0;
struct file_id {
    dev_t device;
    ino_t inode;
};
constinit file_id reading[include_limit + 1] = {};

constexpr bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Makes at least `line_granule` bytes free after `used`; false when the
// buffer cannot grow (then it stays as it was).
bool make_room(WXRSS_cvt_t *cvt, uint64_t used) {
    if (cvt->line_size - used >= line_granule) return true;
    const uint64_t size = cvt->line_size + line_granule;
    auto *bigger = static_cast<char *>(std::malloc(size));
    if (bigger == nullptr) return false;
    if (used != 0) std::memcpy(bigger, cvt->line_buffer, used);
    std::free(cvt->line_buffer);
    cvt->line_buffer = bigger;
    cvt->line_size = size;
    return true;
}

int32_t apply_line(WXRSS_cvt_t *cvt, const char *line, uint64_t length);
int32_t load_variables(WXRSS_cvt_t *cvt, const char *name);

// Reads the lines of an open file and applies them.
void read_lines(WXRSS_cvt_t *cvt, FILE *file) {
    uint64_t used = 0; // bytes of the logical line collected so far
    bool more = true;
    while (more) {
        // One physical line after what was collected, growing the buffer as
        // often as it fills up.
        bool newline = false;
        for (;;) {
            if (!make_room(cvt, used)) {
                more = false; // no room for the rest: the file ends here
                used = 0;
                break;
            }
            const uint64_t room = cvt->line_size - used;
            char *buffer = cvt->line_buffer;
            uint64_t n = 0;
            int c = 0;
            while (n < room && (c = getc_unlocked(file)) != EOF) {
                buffer[used + n++] = static_cast<char>(c);
                if (c == '\n') break;
            }
            used += n;
            if (n != 0 && buffer[used - 1] == '\n') {
                newline = true;
                break;
            }
            if (n < room) {
                more = false; // end of the file: the last line is taken unchanged
                break;
            }
        }
        if (newline) {
            char *buffer = cvt->line_buffer;
            --used;
            while (used != 0 && is_space(static_cast<unsigned char>(buffer[used - 1])))
                --used;
            uint64_t backslashes = 0;
            while (backslashes < used && buffer[used - 1 - backslashes] == '\\')
                ++backslashes;
            if (backslashes % 2 != 0) {
                --used; // a continuation: the next physical line follows directly
                continue;
            }
        }
        // An include reads into the buffer again, but only after everything
        // of this line has been used.
        if (used > 1) apply_line(cvt, cvt->line_buffer, used);
        used = 0;
    }
}

// An include of `name`, refused beyond the bounds.
int32_t include_file(WXRSS_cvt_t *cvt, const char *name) {
    if (include_depth >= include_limit || includes_in_load >= load_include_limit) return 0;
    ++includes_in_load;
    ++include_depth;
    const int32_t opened = load_variables(cvt, name);
    --include_depth;
    return opened;
}

int32_t apply_line(WXRSS_cvt_t *cvt, const char *line, uint64_t length) {
    const void *eq = std::memchr(line, '=', length);
    if (eq == nullptr) return 0;
    const uint64_t name_length = static_cast<uint64_t>(static_cast<const char *>(eq) - line);
    if (name_length == 0) return 0;
    int32_t modifier = 0;
    WXRSS_var_t *e = WXRSS_VarFind(cvt, line, name_length, &modifier, 0);
    if (e == nullptr) return 0;
    const char *value = line + name_length + 1;
    uint64_t value_length = length - name_length - 1;
    while (value_length != 0 && is_space(static_cast<unsigned char>(*value))) {
        ++value;
        --value_length;
    }
    if (e == cvt->path_entry) {
        // The value names the file; it is read at once from a NUL-terminated copy.
        char *name = static_cast<char *>(std::malloc(value_length + 1));
        if (name == nullptr) return 0;
        std::memcpy(name, value, value_length);
        name[value_length] = '\0';
        const int32_t opened = include_file(cvt, name);
        std::free(name);
        return opened;
    }
    if (modifier == WXRSS_MOD_REPLACE) e->flags &= static_cast<uint8_t>(~WXRSS_VAR_HOST);
    return WXRSS_VarSet(cvt, e, value, value_length, 0) ? 1 : 0;
}

int32_t load_variables(WXRSS_cvt_t *cvt, const char *name) {
    char *path = WXRSS_EvaluateString(cvt, name, std::strlen(name));
    if (path == nullptr) return 0;
    FILE *file = std::fopen(path, "r");
    if (file == nullptr) {
        std::free(path);
        return 0;
    }
    struct stat st;
    if (fstat(fileno(file), &st) == 0) {
        for (int32_t i = 0; i < include_depth; ++i) {
            if (reading[i].device == st.st_dev && reading[i].inode == st.st_ino) {
                std::fclose(file); // already being read: reading it again never ends
                std::free(path);
                return 0;
            }
        }
        reading[include_depth] = {st.st_dev, st.st_ino};
    } else {
        reading[include_depth] = {};
    }

    WXRSS_var_t *paths = cvt->path_entry;
    if (paths != nullptr) {
        if (paths->text_length != 0) WXRSS_VarSet(cvt, paths, " ", 1, 1);
        WXRSS_VarSet(cvt, paths, path, std::strlen(path), 1);
    }
    std::free(path);
    flockfile(file);
    read_lines(cvt, file);
    funlockfile(file);
    std::fclose(file);
    return 1;
}

} // namespace

int32_t WXRSS_VarLoad(WXRSS_cvt_t *cvt, const char *text, int32_t mode) {
    if (text == nullptr || *text == '\0') return 0;
    const bool outermost = include_depth == 0;
    if (outermost) includes_in_load = 0;
    if (mode == 1) return load_variables(cvt, text);
    return apply_line(cvt, text, std::strlen(text));
}
