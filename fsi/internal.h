// SPDX-License-Identifier: Apache-2.0
// What the file units share: the path and file-information operations, the
// compiled name pattern and its matcher, and the directory list record.
#pragma once

#include "fsi1.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>

// ---- paths and file information ------------------------------------------

// Writes the absolute form of `length` bytes of `name` into `buffer` of
// `size` bytes (empty on failure). FSI1_Success, FSI1_NoCurrentPath or
// FSI1_TooLong.
uint32_t WXRFS_AbsolutePath(const char *name, uint64_t length, char *buffer, uint64_t size);

// FSI1_QueryInfo: clears *info, refuses pattern characters, makes the name
// absolute into info->path and fills the rest from stat.
uint32_t WXRFS_QueryInfo(const char *name, FSI1_info_t *info);

// The times, the size and the directory flag of `status`.
void WXRFS_FileInfo(FSI1_info_t *info, const struct stat *status);

// ---- name patterns --------------------------------------------------------

namespace wxrfs {

// The pattern characters: a name holding none of them is a plain name.
inline constexpr char shell_meta[] = "?*[";

enum class constraint_kind : uint32_t {
    literal = 0, // `length` bytes at `text`
    set = 1,     // one byte whose bit is set in `mask`
    any = 2,     // any one byte
    rest = 3,    // the rest of the name (a trailing '*')
};

inline constexpr uint64_t max_constraints = 16;

// One part of a compiled pattern. `restart` is 0 for a part that no '*'
// precedes, else one more than the index of the first part after the last
// preceding '*': where matching resumes when this part fails.
struct constraint_t {
    constraint_kind kind;
    uint64_t restart;
    const unsigned char *text; // literal: bytes within the pattern text
    uint64_t length;
    uint8_t mask[32]; // set: bit (c % 8) of byte (c / 8) for byte c
};

// A compiled pattern. Its literals point into the pattern text, which must
// outlive it. When the parts after the last '*' end the pattern (no trailing
// '*'), they can only match the last `tail_width` bytes of a name: `tail` is
// the index of the first of them, else `tail` is `count`.
struct pattern_t {
    constraint_t constraints[max_constraints];
    uint64_t count;
    uint64_t tail;
    uint64_t tail_width;
};

// Compiles `length` bytes of `text` (empty: "*"). FSI1_Success, or
// FSI1_TooComplex (more than 16 parts, or an unclosed '[') with no parts.
uint32_t build_constraints(pattern_t *pattern, const char *text, uint64_t length);

// Whether the whole of `length` bytes of `name` matches. A '*' may take any
// run of bytes: a part after it that fails is retried one byte further on,
// from the start of its run of parts, so the work is at most the name's
// length times the pattern's, never exponential.
bool satisfies_constraints(const pattern_t *pattern, const unsigned char *name, uint64_t length);

} // namespace wxrfs

// ---- directory lists ------------------------------------------------------

// A directory list, one heap block: these fields, then the pattern text and
// the directory path, each terminated. The path ends in '/'.
struct WXRFS_list_t {
    DIR *stream;
    struct dirent *entry; // the last entry read
    wxrfs::pattern_t pattern;
    uint64_t path_length; // the directory path's length, its final '/' included
    char *path;
};

// Opens the record's directory stream. FSI1_Success or FSI1_SystemError.
uint32_t WXRFS_ListOpen(WXRFS_list_t *list, const char *path);
// The next entry whose name matches and whose full path fits and can be
// examined. FSI1_Success or FSI1_NoMoreEntries.
uint32_t WXRFS_ListGet(WXRFS_list_t *list, FSI1_info_t *info);
// Closes the record's directory stream.
void WXRFS_ListClose(WXRFS_list_t *list);
