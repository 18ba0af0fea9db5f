// SPDX-License-Identifier: Apache-2.0
// Paths: WXRFS_AbsolutePath, FSI1_AbsolutePath, FSI1_CurrentPath and
// FSI1_SetPath.
#include "fsi/internal.h"
#include "ras/trace.h"

#include <unistd.h>

#include <cstring>

RAS1_UNIT("wxrfsap", "1.1", "*", RAS1_KERNEL | RAS1_FILE | RAS1_OBJECT, vzbld00);

namespace {

// The length of a leading "." (1) or ".." (2) component of `length` bytes
// at `name`: the dots followed by '/' or by the end; else 0.
uint64_t dot_component(const char *name, uint64_t length) {
    if (length >= 1 && name[0] == '.' && (length == 1 || name[1] == '/')) return 1;
    if (length >= 2 && name[0] == '.' && name[1] == '.' && (length == 2 || name[2] == '/'))
        return 2;
    return 0;
}

} // namespace

// Every bound counts exactly what is written: the path and its terminator.
uint32_t WXRFS_AbsolutePath(const char *name, uint64_t length, char *buffer, uint64_t size) {
    WXRRA_TRACE(trace, "WXRFS_AbsolutePath", RAS1_RESTRICTED);
    if (size == 0) return trace.exit(FSI1_TooLong);
    buffer[0] = '\0';
    if (length > 0 && name[0] == '/') {
        if (length >= size) return trace.exit(FSI1_TooLong);
        std::memcpy(buffer, name, length);
        buffer[length] = '\0';
        return trace.exit(FSI1_Success);
    }
    if (getcwd(buffer, size) == nullptr) {
        buffer[0] = '\0';
        return trace.exit(FSI1_NoCurrentPath);
    }
    uint64_t used = std::strlen(buffer);

    // Leading "." and ".." components, each with the '/' after it.
    bool dotted = false;
    for (uint64_t dots; (dots = dot_component(name, length)) != 0;) {
        dotted = true;
        if (dots == 2) {
            const void *slash = memrchr(buffer, '/', used);
            if (slash != nullptr)
                used = static_cast<uint64_t>(static_cast<const char *>(slash) - buffer);
        }
        name += dots;
        length -= dots;
        if (length > 0 && name[0] == '/') {
            ++name;
            --length;
        }
    }

    // A dotted name adds '/' and the rest if there is one; ".." that climbed
    // to the root leaves it as "/". Any other name always adds '/' and itself.
    const bool add_slash = !dotted || length > 0 || used == 0;
    if (used + (add_slash ? 1 : 0) + length >= size) {
        buffer[0] = '\0';
        return trace.exit(FSI1_TooLong);
    }
    if (add_slash) buffer[used++] = '/';
    std::memcpy(buffer + used, name, length);
    buffer[used + length] = '\0';
    return trace.exit(FSI1_Success);
}

uint32_t FSI1_AbsolutePath(const char *name, char *buffer, uint64_t size) {
    WXRRA_TRACE(trace, "FSI1_AbsolutePath", RAS1_PUBLIC);
    if (name == nullptr) name = "";
    return trace.exit(WXRFS_AbsolutePath(name, std::strlen(name), buffer, size));
}

uint32_t FSI1_CurrentPath(char *buffer, uint64_t size) {
    WXRRA_TRACE(trace, "FSI1_CurrentPath", RAS1_PUBLIC);
    return trace.exit(WXRFS_AbsolutePath(".", 1, buffer, size));
}

uint32_t FSI1_SetPath(const char *path) {
    WXRRA_TRACE(trace, "FSI1_SetPath", RAS1_PUBLIC);
    if (path == nullptr || chdir(path) != 0) return trace.exit(FSI1_SystemError);
    return trace.exit(FSI1_Success);
}
