/* SPDX-License-Identifier: Apache-2.0 */
/*
 * prm1.h - parameter files.
 *
 * A parameter file is a text file read one logical line at a time. Trailing
 * white space is dropped, blank lines are skipped, and a line that ends in an
 * odd number of backslashes goes on at the next physical line: the last
 * backslash is dropped and the next line's text (its leading blanks included)
 * is added. An even number of backslashes is kept and ends the line. Each
 * logical line comes with the number of the physical line it starts at, for
 * diagnostics. The last line of a file may lack a line end; it is returned as
 * it stands, trailing blanks included, unless it is blank. Standard input is
 * read the same way, under the name "<stdin>".
 *
 *     PRM1_handle_t *file;
 *     char *text;
 *     uint64_t length, line;
 *     if (PRM1_OpenFile(&file, "agent.prm") != PRM1_Success) return;
 *     while (PRM1_ReadFile(file, &text, &length, &line) == PRM1_Success)
 *         apply(text, length, line);
 *     PRM1_CloseFile(file);
 *
 * A line's text may hold NUL bytes: its length counts every byte. A handle is
 * read by one thread at a time; handles on standard input lock the stream for
 * the length of each read, so their lines never interleave.
 */
#ifndef PRM1_H
#define PRM1_H

#include "wxrdefs.h"

#include <stdio.h>

WXR_BEGIN_DECLS

/* Result codes of the PRM1 operations. Some values mean different things for
   different calls, as noted. */
enum {
    PRM1_Success = 0,    /* opened; a logical line; closed */
    PRM1_CannotOpen = 1, /* PRM1_OpenFile: the file cannot be opened (errno says why) */
    PRM1_EndOfFile = 1,  /* PRM1_ReadFile: no logical line is left */
    PRM1_NullHandle = 1, /* PRM1_CloseFile: the handle is NULL */
    PRM1_NoMemory = 2,   /* no memory; PRM1_ReadFile gives the text assembled so far */
    PRM1_ReadError = 3,  /* PRM1_ReadFile: the stream failed (errno says why); the text so far */
    PRM1_BadArgument = 4 /* PRM1_OpenFile, PRM1_ReadFile: a NULL handle or out-argument */
};

/* A parameter file handle: one heap block holding these fields, followed by
   the file name. Read the fields if useful; change none of them. */
typedef struct PRM1_handle {
    const char *name;     /* the file name as given, or "<stdin>" */
    FILE *stream;         /* the open stream, or stdin */
    uint64_t line_count;  /* physical lines read so far */
    uint64_t buffer_size; /* bytes in `buffer` */
    char *buffer;         /* the line buffer (heap), or NULL before the first read */
} PRM1_handle_t;

/* Opens `name` for reading, or standard input when `name` is NULL, and stores
   the new handle in *handle (NULL on failure). Returns 0, 1 when the file
   cannot be opened (a directory cannot), 2 when no memory, 4 (`handle` NULL). */
WXR_API uint32_t PRM1_OpenFile(PRM1_handle_t **handle, const char *name);

/* Reads the next logical line: *text (zero-terminated, in the handle's buffer,
   valid until the next read or the close; the caller may change its bytes),
   *length, and, if `line` is not NULL, the number of the physical line it
   starts at (0 with no text). Returns 0 with a line, 1 at the end, 2 or 3 with
   the text assembled so far (*text NULL if there is no buffer), 4. */
WXR_API uint32_t PRM1_ReadFile(PRM1_handle_t *handle, char **text, uint64_t *length,
                               uint64_t *line);

/* Closes the stream (never standard input) and frees the buffer and the
   handle. Returns 0, or 1 for a NULL handle. */
WXR_API uint32_t PRM1_CloseFile(PRM1_handle_t *handle);

WXR_END_DECLS

WXR_STATIC_ASSERT(offsetof(PRM1_handle_t, name) == 0, "PRM1_handle_t layout");
WXR_STATIC_ASSERT(offsetof(PRM1_handle_t, stream) == sizeof(void *), "PRM1_handle_t layout");
WXR_STATIC_ASSERT(offsetof(PRM1_handle_t, line_count) == 2 * sizeof(void *),
                  "PRM1_handle_t layout");
WXR_STATIC_ASSERT(offsetof(PRM1_handle_t, buffer_size) == offsetof(PRM1_handle_t, line_count) + 8,
                  "PRM1_handle_t layout");
WXR_STATIC_ASSERT(offsetof(PRM1_handle_t, buffer) == offsetof(PRM1_handle_t, line_count) + 16,
                  "PRM1_handle_t layout");

#endif /* PRM1_H */
