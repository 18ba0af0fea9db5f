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
// Only regular files are read. A name is opened without blocking and the
// open descriptor examined, so that a FIFO, a device or a directory is a file
// that is not there (a FIFO with no writer would otherwise block the open,
// and a device could be read for ever, with the store lock held).
//
// Includes are bounded three ways: at most 128 nested, at most 1,024 in one
// load, and a file that is already being read (the same device and inode)
// is not read again; such an include is refused without a message.
//
// WXR_ENVPATH lists the files read whole, in the order their reading began:
// a file is listed when it is opened and taken out of the list again when its
// reading is cut short for lack of storage.
#include "env/internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The worse of two outcomes: a shortage anywhere is the load's.
WXRSS_loaded worse(WXRSS_loaded a, WXRSS_loaded b) {
    return a == WXRSS_loaded::short_of_memory || b == WXRSS_loaded::short_of_memory
               ? WXRSS_loaded::short_of_memory
               : a;
}

// Makes at least `line_granule` bytes free after `used`, doubling the buffer
// (so a long line costs linear time); false when it cannot grow, and then it
// stays as it was.
bool make_room(WXRSS_cvt_t *cvt, uint64_t used) {
    if (cvt->line_size - used >= line_granule) return true;
    const uint64_t size = cvt->line_size > line_granule ? cvt->line_size * 2 : 2 * line_granule;
    if (size < cvt->line_size) return false;
    auto *bigger = static_cast<char *>(std::malloc(size));
    if (bigger == nullptr) return false;
    if (used != 0) std::memcpy(bigger, cvt->line_buffer, used);
    std::free(cvt->line_buffer);
    cvt->line_buffer = bigger;
    cvt->line_size = size;
    return true;
}

WXRSS_loaded apply_line(WXRSS_cvt_t *cvt, const char *line, uint64_t length);
WXRSS_loaded load_variables(WXRSS_cvt_t *cvt, const char *name);

// Reads the lines of an open file and applies them. Returns the worst
// outcome of its lines, and `whole` tells whether every line was read.
WXRSS_loaded read_lines(WXRSS_cvt_t *cvt, FILE *file, bool *whole) {
    WXRSS_loaded outcome = WXRSS_loaded::applied;
    *whole = true;
    uint64_t used = 0; // bytes of the logical line collected so far
    bool more = true;
    while (more) {
        // One physical line after what was collected, growing the buffer as
        // often as it fills up.
        bool newline = false;
        for (;;) {
            if (!make_room(cvt, used)) {
                *whole = false; // no room for the rest: the reading is cut here
                return WXRSS_loaded::short_of_memory;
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
        if (used > 1) outcome = worse(outcome, apply_line(cvt, cvt->line_buffer, used));
        used = 0;
    }
    return outcome;
}

// An include of `name`, refused beyond the bounds.
WXRSS_loaded include_file(WXRSS_cvt_t *cvt, const char *name) {
    if (include_depth >= include_limit || includes_in_load >= load_include_limit)
        return WXRSS_loaded::not_applied;
    ++includes_in_load;
    ++include_depth;
    const WXRSS_loaded loaded = load_variables(cvt, name);
    --include_depth;
    return loaded;
}

WXRSS_loaded apply_line(WXRSS_cvt_t *cvt, const char *line, uint64_t length) {
    const void *eq = std::memchr(line, '=', length);
    if (eq == nullptr) return WXRSS_loaded::not_applied;
    const uint64_t name_length = static_cast<uint64_t>(static_cast<const char *>(eq) - line);
    if (name_length == 0) return WXRSS_loaded::not_applied;
    int32_t modifier = WXRSS_MOD_NONE;
    WXRSS_var_t *e = WXRSS_VarFind(cvt, line, name_length, &modifier, WXRSS_find::or_create);
    if (e == nullptr) {
        // A comment line, or a valid name without storage for its entry.
        return WXRSS_NameValid(line, name_length) ? WXRSS_loaded::short_of_memory
                                                  : WXRSS_loaded::not_applied;
    }
    const char *value = line + name_length + 1;
    uint64_t value_length = length - name_length - 1;
    while (value_length != 0 && is_space(static_cast<unsigned char>(*value))) {
        ++value;
        --value_length;
    }
    if (e == WXRSS_PathEntry(cvt)) {
        // The value names the file; it is read at once from a NUL-terminated copy.
        char *name = static_cast<char *>(std::malloc(value_length + 1));
        if (name == nullptr) return WXRSS_loaded::short_of_memory;
        std::memcpy(name, value, value_length);
        name[value_length] = '\0';
        const WXRSS_loaded loaded = include_file(cvt, name);
        std::free(name);
        return loaded;
    }
    if (modifier == WXRSS_MOD_REPLACE) e->flags &= static_cast<uint8_t>(~WXRSS_VAR_HOST);
    return WXRSS_VarSet(cvt, e, value, value_length, WXRSS_set::replace)
               ? WXRSS_loaded::applied
               : WXRSS_loaded::short_of_memory;
}

// Opens a regular file for reading and records it as being read; null (and
// nothing left open) for a name that cannot be opened, is not a regular file
// or is being read already, and then *short_of_memory tells whether storage
// ran out.
FILE *open_regular(const char *path, bool *short_of_memory) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    bool refused = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
    for (int32_t i = 0; i < include_depth && !refused; ++i)
        refused = reading[i].device == st.st_dev && reading[i].inode == st.st_ino;
    FILE *file = refused ? nullptr : fdopen(fd, "r");
    if (file == nullptr) {
        // fdopen fails only for want of storage once the descriptor is good.
        if (!refused) *short_of_memory = true;
        close(fd);
        return nullptr;
    }
    reading[include_depth] = {st.st_dev, st.st_ino};
    return file;
}

// Keeps the first `length` characters of the list of files read.
void cut_list(WXRSS_cvt_t *cvt, WXRSS_var_t *paths, uint64_t length) {
    WXRSS_VarSet(cvt, paths, paths->text, length, WXRSS_set::replace);
}

// Lists `path` in WXR_ENVPATH and stores where its entry begins (the length
// of the list before it); false, and the list as it was, when there was no
// storage for it.
bool list_file(WXRSS_cvt_t *cvt, WXRSS_var_t *paths, const char *path, uint64_t *start) {
    const uint64_t before = paths->text != nullptr ? paths->text_length : 0;
    if (before != 0 && !WXRSS_VarSet(cvt, paths, " ", 1, WXRSS_set::append)) return false;
    if (!WXRSS_VarSet(cvt, paths, path, std::strlen(path), WXRSS_set::append)) {
        if (before != 0) cut_list(cvt, paths, before);
        return false;
    }
    *start = before;
    return true;
}

// Takes the entry of `path` listed at `start` out of the list again; the
// files listed after it (its includes) stay. The old text blocks stay valid,
// so the rest is copied from the block the list had before.
void unlist_file(WXRSS_cvt_t *cvt, WXRSS_var_t *paths, const char *path, uint64_t start) {
    const char *text = paths->text;
    const uint64_t total = paths->text_length;
    uint64_t end = start + (start != 0 ? 1 : 0) + std::strlen(path);
    if (start == 0 && end < total) ++end; // the blank before the next name
    cut_list(cvt, paths, start);
    if (end < total) WXRSS_VarSet(cvt, paths, text + end, total - end, WXRSS_set::append);
}

WXRSS_loaded load_variables(WXRSS_cvt_t *cvt, const char *name) {
    bool short_of_memory = false;
    char *path = WXRSS_EvaluateString(cvt, name, std::strlen(name), &short_of_memory);
    if (short_of_memory) {
        // A name with pieces missing is not opened.
        std::free(path);
        return WXRSS_loaded::short_of_memory;
    }
    if (path == nullptr) return WXRSS_loaded::not_applied;
    FILE *file = open_regular(path, &short_of_memory);
    if (file == nullptr) {
        std::free(path);
        return short_of_memory ? WXRSS_loaded::short_of_memory : WXRSS_loaded::not_applied;
    }
    // A file that cannot be listed is not read.
    WXRSS_loaded loaded = WXRSS_loaded::short_of_memory;
    WXRSS_var_t *paths = WXRSS_PathEntry(cvt);
    uint64_t start = 0;
    if (paths != nullptr && list_file(cvt, paths, path, &start)) {
        bool whole = false;
        flockfile(file);
        loaded = read_lines(cvt, file, &whole);
        funlockfile(file);
        if (!whole) unlist_file(cvt, paths, path, start);
    }
    std::fclose(file);
    std::free(path);
    return loaded;
}

} // namespace

WXRSS_loaded WXRSS_VarLoad(WXRSS_cvt_t *cvt, const char *text, WXRSS_load what) {
    if (text == nullptr || *text == '\0') return WXRSS_loaded::not_applied;
    if (include_depth == 0) includes_in_load = 0;
    if (what == WXRSS_load::file) return load_variables(cvt, text);
    return apply_line(cvt, text, std::strlen(text));
}
