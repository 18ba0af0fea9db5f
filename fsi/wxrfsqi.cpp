// SPDX-License-Identifier: Apache-2.0
// File information: WXRFS_QueryInfo, WXRFS_FileInfo and FSI1_QueryInfo.
#include "fsi/internal.h"
#include "ras/trace.h"

#include <cstring>

// Resolves a name to an absolute path and fills the caller's block from the path's status:
// FSI1_QueryInfo passes its call to WXRFS_QueryInfo, which clears the block before any check and
// calls WXRFS_FileInfo last.
RAS1_UNIT("wxrfsqi", "1.1", "*", RAS1_KERNEL | RAS1_FILE | RAS1_OBJECT, vzbld00);

void WXRFS_FileInfo(FSI1_info_t *info, const struct stat *status) {
    info->change_time = status->st_ctim.tv_sec;
    info->modify_time = status->st_mtim.tv_sec;
    info->access_time = status->st_atim.tv_sec;
    // The 64-bit size is split into halves: 0x100000005 gives size_high 1 and size_low 5.
    const auto size = static_cast<uint64_t>(status->st_size);
    info->size_high = static_cast<uint32_t>(size >> 32);
    info->size_low = static_cast<uint32_t>(size);
    info->flags = S_ISDIR(status->st_mode) ? FSI1_DIRECTORY : 0;
}

uint32_t WXRFS_QueryInfo(const char *name, FSI1_info_t *info) {
    WXRRA_TRACE(trace, "WXRFS_QueryInfo", RAS1_RESTRICTED);
    std::memset(info, 0, sizeof *info);
    if (name == nullptr) name = "";
    if (std::strpbrk(name, wxrfs::shell_meta) != nullptr) return trace.exit(FSI1_Wildcard);
    const uint32_t rc = WXRFS_AbsolutePath(name, std::strlen(name), info->path, sizeof info->path);
    if (rc != FSI1_Success) return trace.exit(rc);
    const char *slash = std::strrchr(info->path, '/');
    // An absolute path has a slash, so the search finds one; "/tmp/a" gives offset 5.
    info->name_offset = static_cast<uint32_t>(slash - info->path + 1);
    struct stat status;
    // stat follows symbolic links, so the data describes the target. On failure path and
    // name_offset stay filled in.
    if (stat(info->path, &status) != 0) return trace.exit(FSI1_SystemError);
    WXRFS_FileInfo(info, &status);
    return trace.exit(FSI1_Success);
}

uint32_t FSI1_QueryInfo(const char *name, FSI1_info_t *info) {
    WXRRA_TRACE(trace, "FSI1_QueryInfo", RAS1_PUBLIC);
    return trace.exit(WXRFS_QueryInfo(name, info));
}
