// SPDX-License-Identifier: Apache-2.0
// The login component's state: construct_cvt and WXRAC_LocateCVT. The
// checking program is settled here, once per process: later changes of the
// environment do not reach it.
#include "acf/internal.h"
#include "fsi1.h"
#include "ras/trace.h"
#include "res1.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

RAS1_UNIT("wxraclc", "1.1", "ACF1", RAS1_LIBRARY, vzbld00);

namespace {

constexpr char type_name[] = "WXRAC_lab_t";
constexpr char default_program[] = "wxracf1";
constexpr uint32_t default_timeout_seconds = 30;
constexpr uint32_t longest_timeout_seconds = 3600;

// The running executable's directory, as the platform knows it; false when
// it does not.
bool executable_directory(char *buffer, size_t size) {
    const ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    if (n <= 0 || static_cast<size_t>(n) >= size - 1) return false;
    buffer[n] = '\0';
    char *slash = std::strrchr(buffer, '/');
    if (slash == nullptr || buffer[0] != '/') return false;
    slash[slash == buffer ? 1 : 0] = '\0'; // the root keeps its '/'
    return true;
}

// The checking program's absolute path in a heap block of its own, or null
// when no directory is known for a name that is not absolute.
char *settle_program() {
    const char *name = BSS1_GetEnv("WXR_ACF1_PROGRAM", default_program);
    if (name == nullptr || *name == '\0') name = default_program;
    if (name[0] == '/') return strdup(name);

    char own[PATH_MAX];
    const char *directory = BSS1_GetEnv("WXR_ACF1_PATH", nullptr);
    if (directory == nullptr || *directory == '\0') {
        if (!executable_directory(own, sizeof own)) return nullptr;
        directory = own;
    }
    // A relative directory is taken against the current directory now, once,
    // not at each login.
    char absolute[FSI1_PATH_SIZE];
    if (FSI1_AbsolutePath(directory, absolute, sizeof absolute) != FSI1_Success) return nullptr;
    const size_t length = std::strlen(absolute) + 1 + std::strlen(name) + 1;
    char *program = static_cast<char *>(std::malloc(length));
    if (program == nullptr) return nullptr;
    const bool slash = absolute[std::strlen(absolute) - 1] == '/';
    std::snprintf(program, length, slash ? "%s%s" : "%s/%s", absolute, name);
    return program;
}

uint32_t settle_timeout() {
    const char *text = BSS1_GetEnv("WXR_ACF1_TIMEOUT", nullptr);
    if (text == nullptr) return default_timeout_seconds;
    char *end;
    const unsigned long seconds = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || seconds == 0 || seconds > longest_timeout_seconds)
        return default_timeout_seconds;
    return static_cast<uint32_t>(seconds);
}

void construct_cvt(void *state) {
    WXRRA_TRACE(trace, "construct_cvt", RAS1_PRIVATE);
    auto *cvt = static_cast<WXRAC_cvt_t *>(state);
    BSS1_InitializeLock(&cvt->lock);
    RES1_Register(&cvt->type, WXRAC_DeleteLAB, type_name, sizeof type_name - 1);
    cvt->program = settle_program();
    cvt->timeout_ms = settle_timeout() * 1000;
    if (trace.on(RAS1_STATE))
        RAS1_Printf(&trace.entry, __LINE__, "program=%s, timeout=%u ms\n",
                    cvt->program != nullptr ? cvt->program : "(none)", cvt->timeout_ms);
}

constinit BSS1_descriptor_t cvt_record_BSS1__P =
    BSS1_DESCRIPTOR_INIT(sizeof(WXRAC_cvt_t), construct_cvt, nullptr);

} // namespace

BSS1_descriptor_t WXRAC_CVTPTR_T_BSS1__P = BSS1_DESCRIPTOR_INIT(0, WXRAC_LocateCVT, nullptr);

void WXRAC_LocateCVT(void *cell) {
    WXRRA_TRACE(trace, "WXRAC_LocateCVT", RAS1_RESTRICTED);
    *static_cast<void **>(cell) = BSS1_ResolveProcess(&cvt_record_BSS1__P, "wxraclc", __LINE__);
}
