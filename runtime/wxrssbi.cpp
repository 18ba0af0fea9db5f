// SPDX-License-Identifier: Apache-2.0
// The build information record handed out by vzbld00.
#include "bss1.h"
#include "wxrbuild.h"

namespace {

#if defined(__x86_64__)
#define WXR_MACHINE "x86_64"
#define WXR_PLATFORM "lx8266"
#elif defined(__aarch64__)
#define WXR_MACHINE "aarch64"
#define WXR_PLATFORM "lxa864"
#else
#define WXR_MACHINE WXR_BUILD_PROCESSOR
#define WXR_PLATFORM "lx0000"
#endif

#ifdef NDEBUG
#define WXR_MACROS "NDEBUG"
#else
#define WXR_MACROS "(none)"
#endif

// __DATE__ is "Mmm dd yyyy" with a blank before a one-digit day, __TIME__ is
// "hh:mm:ss": the record's own forms.
constexpr const char *info_strings[] = {
    __DATE__,
    __TIME__,
    __FILE__,
    "",
    WXR_BUILD_TARGET,
    WXR_BUILD_TARGET,
    "",
    WXR_BUILD_OS_VERSION,
    WXR_BUILD_OS_VERSION,
    WXR_BUILD_OS_NAME,
    WXR_BUILD_HOST,
    WXR_MACHINE,
    WXR_PLATFORM,
    WXR_PLATFORM,
    WXR_BUILD_TYPE,
    "wxr",
    WXR_VERSION,
    "wxr-" WXR_VERSION,
    nullptr,
};

constexpr const char *comment_strings[] = {
    WXR_BUILD_CC,
    WXR_BUILD_CFLAGS,
    WXR_BUILD_CXX,
    WXR_BUILD_CXXFLAGS,
    WXR_MACROS,
    "libwxr basic run-time services",
    "Built from the libwxr sources; see the README for the terms of use.",
    nullptr,
};

static_assert(sizeof info_strings / sizeof *info_strings == 18 + 1);
static_assert(sizeof comment_strings / sizeof *comment_strings == 7 + 1);

constexpr BSS1_build_info_t values_list = {18, 7, info_strings, comment_strings};

} // namespace

void vzbld00(const BSS1_build_info_t **record) {
    *record = &values_list;
}
