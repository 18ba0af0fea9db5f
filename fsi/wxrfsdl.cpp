// SPDX-License-Identifier: Apache-2.0
// Directory lists: FSI1_NewList, FSI1_FetchList, FSI1_DeleteList and the
// directory stream operations WXRFS_ListOpen, WXRFS_ListGet, WXRFS_ListClose.
//
// A caller's list handle holds a handle slot (runtime/handles.h), not the
// record's address: deleting the list moves the slot to its next
// generation, so every copy of the handle is refused from then on, however
// the slot is used later. The check word beside it catches a handle that
// was altered or never filled without touching the slot table.
#include "fsi/internal.h"
#include "ras/trace.h"
#include "runtime/handles.h"

#include <cstdlib>
#include <cstring>

RAS1_UNIT("wxrfsdl", "1.1", "*", RAS1_KERNEL | RAS1_FILE | RAS1_OBJECT, vzbld00);

namespace {

constexpr uint32_t check_key = 0x5F1D17A3u;

uint32_t check_of(uint64_t handle) {
    return static_cast<uint32_t>(handle) ^ check_key;
}

// The check word of a deleted or unfilled handle: it would match only a
// handle word whose low half is all ones, which no slot has.
constexpr uint32_t dead_check = ~check_key;

WXRFS_list_t *find(const FSI1_list_t *list) {
    if (list == nullptr || list->check != check_of(list->list)) return nullptr;
    return static_cast<WXRFS_list_t *>(WXRSS_HandleFind(list->list, WXRSS_handle_kind::list));
}

} // namespace

uint32_t WXRFS_ListOpen(WXRFS_list_t *list, const char *path) {
    list->stream = opendir(path);
    return list->stream == nullptr ? FSI1_SystemError : FSI1_Success;
}

void WXRFS_ListClose(WXRFS_list_t *list) {
    if (list->stream != nullptr) closedir(list->stream);
    list->stream = nullptr;
}

// Names are matched before they are examined, so only matching entries cost
// a stat; it goes through the open directory, not the whole path again.
uint32_t WXRFS_ListGet(WXRFS_list_t *list, FSI1_info_t *info) {
    std::memset(info, 0, sizeof *info);
    const uint64_t used = list->path_length;
    std::memcpy(info->path, list->path, used + 1);
    info->name_offset = static_cast<uint32_t>(used);
    const int fd = dirfd(list->stream);
    while ((list->entry = readdir(list->stream)) != nullptr) {
        const char *name = list->entry->d_name;
        const size_t length = std::strlen(name);
        if (used + length >= FSI1_PATH_SIZE) continue;
        if (!wxrfs::satisfies_constraints(&list->pattern,
                                          reinterpret_cast<const unsigned char *>(name), length))
            continue;
        struct stat status;
        if (fstatat(fd, name, &status, 0) != 0) continue;
        std::memcpy(info->path + used, name, length + 1);
        WXRFS_FileInfo(info, &status);
        return FSI1_Success;
    }
    return FSI1_NoMoreEntries;
}

uint32_t FSI1_NewList(FSI1_list_t *list, const char *name, int32_t flags) {
    WXRRA_TRACE(trace, "FSI1_NewList", RAS1_PUBLIC);
    if (list == nullptr) return trace.exit(FSI1_BadHandle);
    list->list = 0;
    list->check = dead_check;

    bool pattern_form = (flags & FSI1_LIST_PATTERN) != 0;
    if (name == nullptr || *name == '\0') {
        name = ".";
        pattern_form = false;
    }
    const size_t length = std::strlen(name);
    if (!pattern_form) {
        const size_t meta = std::strcspn(name, wxrfs::shell_meta);
        if (meta < length) {
            if (std::memchr(name + meta, '/', length - meta) != nullptr)
                return trace.exit(FSI1_Wildcard);
            pattern_form = true;
        } else {
            FSI1_info_t info;
            if (WXRFS_QueryInfo(name, &info) != FSI1_Success || (info.flags & FSI1_DIRECTORY) == 0)
                pattern_form = true;
        }
    }

    const char *directory = name;
    size_t directory_length = length;
    const char *pattern = name + length;
    if (pattern_form) {
        const char *slash = std::strrchr(name, '/');
        directory_length = slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
        pattern = name + directory_length;
    }
    if (directory_length > 1 && directory[directory_length - 1] == '/') --directory_length;
    if (directory_length == 0) {
        directory = ".";
        directory_length = 1;
    }

    char path[FSI1_PATH_SIZE];
    const uint32_t rc = WXRFS_AbsolutePath(directory, directory_length, path, sizeof path);
    if (rc != FSI1_Success) return trace.exit(rc);
    if (trace.on(RAS1_STATE))
        RAS1_Printf(&trace.entry, __LINE__, "path=%s, meta=%s\n", path, pattern);

    // The stored path ends in '/' and must fit, terminated, in the path of
    // every record handed out.
    size_t path_length = std::strlen(path);
    const bool add_slash = path_length == 0 || path[path_length - 1] != '/';
    if (path_length + (add_slash ? 1 : 0) >= FSI1_PATH_SIZE) return trace.exit(FSI1_TooLong);

    const size_t pattern_length = std::strlen(pattern);
    auto *record = static_cast<WXRFS_list_t *>(
        std::malloc(sizeof(WXRFS_list_t) + pattern_length + 1 + path_length + 2));
    if (record == nullptr) return trace.exit(FSI1_NoMemory);
    std::memset(record, 0, sizeof *record);
    char *pattern_text = reinterpret_cast<char *>(record + 1);
    std::memcpy(pattern_text, pattern, pattern_length + 1);
    record->path = pattern_text + pattern_length + 1;
    std::memcpy(record->path, path, path_length);
    if (add_slash) record->path[path_length++] = '/';
    record->path[path_length] = '\0';
    record->path_length = path_length;

    uint32_t result = WXRFS_ListOpen(record, record->path);
    if (result == FSI1_Success)
        result = wxrfs::build_constraints(&record->pattern, pattern_text, pattern_length);
    uint64_t handle = 0;
    if (result == FSI1_Success) {
        handle = WXRSS_HandleOpen(record, WXRSS_handle_kind::list);
        if (handle == 0) result = FSI1_NoMemory;
    }
    if (result != FSI1_Success) {
        WXRFS_ListClose(record);
        std::free(record);
        return trace.exit(result);
    }
    list->list = handle;
    list->check = check_of(handle);
    return trace.exit(FSI1_Success);
}

uint32_t FSI1_FetchList(const FSI1_list_t *list, FSI1_info_t *info) {
    WXRRA_TRACE(trace, "FSI1_FetchList", RAS1_PUBLIC);
    WXRFS_list_t *record = find(list);
    if (record == nullptr) return trace.exit(FSI1_BadHandle);
    return trace.exit(WXRFS_ListGet(record, info));
}

uint32_t FSI1_DeleteList(FSI1_list_t *list) {
    WXRRA_TRACE(trace, "FSI1_DeleteList", RAS1_PUBLIC);
    if (list == nullptr || list->check != check_of(list->list)) return trace.exit(FSI1_BadHandle);
    auto *record =
        static_cast<WXRFS_list_t *>(WXRSS_HandleClose(list->list, WXRSS_handle_kind::list));
    if (record == nullptr) return trace.exit(FSI1_BadHandle);
    WXRFS_ListClose(record);
    std::free(record);
    list->list = 0;
    list->check = dead_check;
    return trace.exit(FSI1_Success);
}
