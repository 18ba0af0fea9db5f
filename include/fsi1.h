/* SPDX-License-Identifier: Apache-2.0 */
/*
 * fsi1.h - paths, file information and directory lists.
 *
 * The FSI1 family wraps the file system in a form that does not depend on the
 * platform: the current directory, absolute paths, the directory of the
 * running executable, one file described in a fixed record, and directory
 * lists that hand out, one at a time, the records of the entries whose names
 * match a shell-style pattern ('*', '?' and bracket sets).
 *
 *     FSI1_list_t list;
 *     FSI1_info_t info;
 *     if (FSI1_NewList(&list, "/var/log/agent/trace?.log", FSI1_LIST_AUTO) != FSI1_Success) return;
 *     while (FSI1_FetchList(&list, &info) == FSI1_Success)
 *         use(info.path, info.path + info.name_offset);
 *     FSI1_DeleteList(&list);
 *
 * Patterns: '*' matches any run of bytes, '?' any one byte, "[...]" one byte
 * of the set it lists, where x-y adds every character from x to y in the
 * order a-z, A-Z, 0-9 when both are in it and y does not come before x
 * ("[a-Z]" is every letter, "[z-a]" the three bytes z, - and a); any other
 * byte, the backslash included, stands for itself. There is no negation, and '/' and a leading '.'
 * are ordinary bytes. A pattern holds at most 16 parts (literal runs, '?' and sets, and a trailing
 * '*'); more gives FSI1_TooComplex, as does a '[' without its ']'.
 *
 * Every call returns one of the small FSI1_ result codes below. No call
 * allocates memory except FSI1_NewList. Paths are at most 255 bytes. The
 * current directory is the process's: FSI1_SetPath changes it for every
 * thread, and relative names given to the other calls are read against it.
 */
#ifndef FSI1_H
#define FSI1_H

#include "wxrdefs.h"

WXR_BEGIN_DECLS

/* Result codes of the family. */
enum {
    FSI1_Success = 0,
    FSI1_NoMemory = 1,          /* FSI1_NewList: no memory for the list */
    FSI1_BadHandle = 2,         /* not a live list handle (deleted, altered or never made) */
    FSI1_Wildcard = 4,          /* '*', '?' or '[' where a plain name is required */
    FSI1_TooComplex = 5,        /* a pattern of more than 16 parts, or a '[' left open */
    FSI1_SystemError = 6,       /* chdir, stat or opendir failed (errno says why) */
    FSI1_NoCurrentPath = 7,     /* the current directory cannot be had, or does not fit */
    FSI1_TooLong = 8,           /* the resulting path does not fit in the buffer */
    FSI1_NoMoreEntries = 9,     /* FSI1_FetchList: the directory is exhausted */
    FSI1_NoExecutableName = 11, /* the executable's name is not known */
    FSI1_NotOnSearchPath = 12   /* the executable was not found along PATH */
};

/* The longest path, with its terminator, that the family handles. */
#define FSI1_PATH_SIZE 256

/* Bits of FSI1_info_t.flags. */
#define FSI1_DIRECTORY 0x2u

/* One file, as FSI1_QueryInfo and FSI1_FetchList describe it. */
typedef struct FSI1_info {
    int64_t change_time;       /* seconds since the epoch of the last status change */
    int64_t modify_time;       /* ... of the last modification */
    int64_t access_time;       /* ... of the last access */
    uint32_t name_offset;      /* where the base name begins in `path` */
    uint32_t size_high;        /* the file's size in bytes, high 32 bits */
    uint32_t size_low;         /* ... low 32 bits */
    uint32_t flags;            /* FSI1_DIRECTORY */
    char path[FSI1_PATH_SIZE]; /* the absolute path, terminated */
} FSI1_info_t;

/* A directory list, held by value in the caller's storage. Copies may be
   made; once the list is deleted every copy is refused with FSI1_BadHandle.
   Neither word is an address: do not interpret them. */
typedef struct FSI1_list {
    uint64_t list;  /* the library's handle of the list; 0 once deleted */
    uint32_t check; /* a check word derived from `list` */
} FSI1_list_t;

/* Flags of FSI1_NewList. */
enum {
    /* A name without pattern characters that names a directory lists that
       directory; anything else is a directory followed by a pattern. */
    FSI1_LIST_AUTO = 0,
    /* The name is always a directory (up to its last '/') and a pattern. */
    FSI1_LIST_PATTERN = 1
};

/* Changes the process's current directory. 0, or 6. */
WXR_API uint32_t FSI1_SetPath(const char *path);

/* Writes the current directory into `buffer` of `size` bytes. 0, 7 (also
   when it does not fit), 8. */
WXR_API uint32_t FSI1_CurrentPath(char *buffer, uint64_t size);

/* Writes the absolute form of `name` (NULL: empty) into `buffer`. Leading
   "." and ".." components are resolved against the current directory (".."
   in the root stays in the root); an empty name gives the current directory
   followed by '/'. 0, 7 or 8; the buffer is empty on failure. */
WXR_API uint32_t FSI1_AbsolutePath(const char *name, char *buffer, uint64_t size);

/* Writes the absolute directory of the running executable, as it was started
   (a name with a '/' is read against the current directory, a bare name is
   looked for along PATH); empty for an executable in the root directory.
   0, 7, 8, 11 or 12. */
WXR_API uint32_t FSI1_ExecutablePath(char *buffer, uint64_t size);

/* Describes the file `name` (symbolic links followed) in *info, whose path
   becomes the name's absolute form. 0; 4 for a name with '*', '?' or '['
   (the file system is not touched); 6 when stat fails; 7; 8. */
WXR_API uint32_t FSI1_QueryInfo(const char *name, FSI1_info_t *info);

/* Opens a list of the entries of a directory that match a pattern (see
   above), "." and ".." included when they match. `name` NULL or empty lists
   the current directory. Returns 0 with *list filled; 1; 4 when a '/' follows
   a pattern character; 5; 6 (the directory cannot be opened); 7; 8 (the
   directory's path with its '/' does not fit in 255 bytes). The caller
   deletes the list with FSI1_DeleteList. */
WXR_API uint32_t FSI1_NewList(FSI1_list_t *list, const char *name, int32_t flags);

/* The next matching entry: 0 with *info filled, 9 at the end of the
   directory, 2 for a handle that is not live. Entries whose path does not fit
   or whose status cannot be read are skipped. One thread at a time. */
WXR_API uint32_t FSI1_FetchList(const FSI1_list_t *list, FSI1_info_t *info);

/* Closes the directory, frees the list and invalidates *list and every copy
   of it. 0, or 2 for a handle that is not live. */
WXR_API uint32_t FSI1_DeleteList(FSI1_list_t *list);

WXR_END_DECLS

WXR_STATIC_ASSERT(offsetof(FSI1_info_t, change_time) == 0, "FSI1_info_t layout");
WXR_STATIC_ASSERT(offsetof(FSI1_info_t, modify_time) == 8, "FSI1_info_t layout");
WXR_STATIC_ASSERT(offsetof(FSI1_info_t, access_time) == 16, "FSI1_info_t layout");
WXR_STATIC_ASSERT(offsetof(FSI1_info_t, name_offset) == 24, "FSI1_info_t layout");
WXR_STATIC_ASSERT(offsetof(FSI1_info_t, size_high) == 28, "FSI1_info_t layout");
WXR_STATIC_ASSERT(offsetof(FSI1_info_t, size_low) == 32, "FSI1_info_t layout");
WXR_STATIC_ASSERT(offsetof(FSI1_info_t, flags) == 36, "FSI1_info_t layout");
WXR_STATIC_ASSERT(offsetof(FSI1_info_t, path) == 40, "FSI1_info_t layout");
WXR_STATIC_ASSERT(sizeof(FSI1_info_t) == 296, "FSI1_info_t layout");
WXR_STATIC_ASSERT(offsetof(FSI1_list_t, list) == 0, "FSI1_list_t layout");
WXR_STATIC_ASSERT(offsetof(FSI1_list_t, check) == 8, "FSI1_list_t layout");
WXR_STATIC_ASSERT(sizeof(FSI1_list_t) == 16, "FSI1_list_t layout");

#endif /* FSI1_H */
