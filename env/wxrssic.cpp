// SPDX-License-Identifier: Apache-2.0
// The basic-services state and its construction at first use: the process's
// core-file limit, the default format stream, the environment store with the
// loading of the environment files in their fixed order, the locks and the
// thread key, and the queued registration of the bss1 command.
#include "env/internal.h"
#include "format/internal.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t segment_limit = 127;
constexpr uint64_t default_format_size = 255;

// Places 1 and 2 of the start-up list; places 3 and 4 are fixed names.
constinit const char *envpath_file = nullptr;
constinit char program_file[256 + 4] = {};

// Each segment's data, and a newline where its line ends.
uint32_t default_output(void *, uint8_t *segments, uint64_t count) {
    uint8_t *segment = segments;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t header = *segment;
        const size_t length = header & WXRSS_SEGMENT_LENGTH;
        std::fwrite(segment + 1, 1, length, stdout);
        if ((header & WXRSS_SEGMENT_CONTINUES) == 0) std::fputc('\n', stdout);
        segment += length + 1;
    }
    if (count != 0) std::fflush(stdout);
    return 0;
}

void DestroyKey(void *context) {
    BSS1__DropThread(context);
}

void construct_cvt(void *state) {
    auto *cvt = static_cast<WXRSS_cvt_t *>(state);

    struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);

    cvt->segment_limit = segment_limit;

    // The stream takes its segment limit from the state it is made for.
    cvt->default_format = WXRSS_CreateFormat(cvt, default_format_size);
    if (cvt->default_format != nullptr) cvt->default_format->writer = default_output;

    char program[256];
    const uint64_t n = WXRSS_GetInfo(cvt, BSS1_INFO_SYSPGM, program, sizeof program);
    if (n >= 1 && n <= 255) std::snprintf(program_file, sizeof program_file, "%s.env", program);

    WXRSS_PrefixEntry(cvt);
    cvt->path_entry = WXRSS_VarFind(cvt, "WXR_ENVPATH", 0, nullptr, WXRSS_find::or_create);
    if (cvt->path_entry != nullptr) cvt->path_entry->flags &= static_cast<uint8_t>(~WXRSS_VAR_HOST);

    const BSS1_build_info_t *build = nullptr;
    vzbld00(&build);

    cvt->start_time = static_cast<time_t>(BSS1_GetTime(nullptr));

    // A value that lacks pieces for want of storage does not name the file:
    // the text does, and loading evaluates it.
    const uint64_t shortages = WXRSS_Shortages();
    envpath_file = WXRSS_VarValue(cvt, cvt->path_entry);
    if (WXRSS_Shortages() != shortages && cvt->path_entry != nullptr)
        envpath_file = cvt->path_entry->text;
    WXRSS_VarSet(cvt, cvt->path_entry, "", 0, WXRSS_set::replace);

    BSS1_InitializeLock(&cvt->store_lock);
    BSS1_InitializeLock(&cvt->thread_lock);
    BSS1_InitializeLock(&cvt->format_lock);

    pthread_key_create(&cvt->thread_key, DestroyKey);

    // The search stops at the first file opened (read whole or not, and also
    // one whose reading storage ran out for), unless it assigns WXR_ENVALL.
    const char *files[] = {envpath_file, program_file, "WXRENV", "VMRSDEFN"};
    for (const char *file : files) {
        if (file == nullptr || *file == '\0') continue;
        if (WXRSS_VarLoad(cvt, file, WXRSS_load::file) != WXRSS_loaded::not_applied &&
            WXRSS_VarFind(cvt, "WXR_ENVALL", 0, nullptr, WXRSS_find::only) == nullptr)
            break;
    }

    if (const char *file = std::getenv("WXR_ENVFILE")) WXRSS_VarLoad(cvt, file, WXRSS_load::file);
    const char *const *info = build->info_strings;
    char variable[256];
    if (info[16] != nullptr) {
        std::snprintf(variable, sizeof variable, "WXR_ENVFILE_%s", info[16]);
        if (const char *file = std::getenv(variable)) WXRSS_VarLoad(cvt, file, WXRSS_load::file);
    }
    if (info[3] != nullptr) {
        std::snprintf(variable, sizeof variable, "WXR_ENVFILE_%s", info[3]);
        if (const char *file = std::getenv(variable)) WXRSS_VarLoad(cvt, file, WXRSS_load::file);
    }

    if (WXRSS_VarFind(cvt, "WXR_IGNOREHOSTENVIRONMENT", 0, nullptr, WXRSS_find::only) != nullptr)
        cvt->ignore_host = 1;

    BSS1_InitializeEpilog(WXRSS_RegisterCommand, cvt);
}

// The record itself, behind the pointer cell.
constinit BSS1_descriptor_t cvt_record_BSS1__P =
    BSS1_DESCRIPTOR_INIT(sizeof(WXRSS_cvt_t), construct_cvt, nullptr);

} // namespace

void WXRSS_InitializeCVT(void *cell) {
    *static_cast<void **>(cell) = bss1_resolve_inline(&cvt_record_BSS1__P, "wxrssic", __LINE__);
}

constinit BSS1_descriptor_t WXRSS_cvt_t_ptr_BSS1__P =
    BSS1_DESCRIPTOR_INIT(0, WXRSS_InitializeCVT, nullptr);
