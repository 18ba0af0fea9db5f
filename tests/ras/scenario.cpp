// SPDX-License-Identifier: Apache-2.0
// One start of the trace facility per process, driven by startup_test.cpp
// through the environment (WXR_RAS1) and the first argument:
//   flags    the flags of three trace points, one line each, and the
//            records their trace points write
//   banner   one record, the first of the process
//   target   the log target taken from WXR_RAS1
//   getenv   BSS1_GetEnv as the process's first trace point
//   log      the default log setting, the start time and process id
//            it was made from, one record, and the file that took it
//   write N B   N records of about B bytes each, numbered
//   command L   the command line L run on a console, and what it printed
#include "crf1.h"
#include "ras1.h"
#include "ras/internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint32_t init = 1;
RAS1_unit_t lib_unit = {RAS1_UNIT_VERSION,
                        RAS1_LIBRARY,
                        "scnlib",
                        6,
                        "Jan  1 2000",
                        11,
                        "00:00:00",
                        8,
                        "1.1",
                        3,
                        "BSS1",
                        4,
                        0,
                        0,
                        vzbld00};
RAS1_unit_t tk_unit = {RAS1_UNIT_VERSION,
                       RAS1_LIBRARY | RAS1_TOOLKIT,
                       "scntk",
                       5,
                       "Jan  1 2000",
                       11,
                       "00:00:00",
                       8,
                       "2.0",
                       3,
                       "SIG1",
                       4,
                       0,
                       0,
                       vzbld00};
RAS1_unit_t app_unit = {RAS1_UNIT_VERSION,
                        RAS1_APPLICATION,
                        "scnapp",
                        6,
                        "Jan  1 2000",
                        11,
                        "00:00:00",
                        8,
                        "1.1.5",
                        5,
                        "*",
                        1,
                        0,
                        0,
                        nullptr};
RAS1_entry_t points[] = {
    {&lib_unit, "Lib_Open", 8, 10, &init, RAS1_PUBLIC, 0, 0, {}},
    {&tk_unit, "tk_step", 7, 20, &init, RAS1_PRIVATE, 0, 0, {}},
    {&app_unit, "CSV1_Load", 9, 30, &init, RAS1_RESTRICTED, 0, 0, {}},
};

} // namespace

int main(int argc, char **argv) {
    const char *what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "flags") == 0) {
        for (RAS1_entry_t &p : points) {
            const uint32_t flags = RAS1_FLAGS(p);
            std::printf("flags %s %08X\n", p.name, flags);
            if (flags & RAS1_FLOW) RAS1_Event(&p, 1, RAS1_EV_ENTRY);
            if (flags & RAS1_ERROR) RAS1_Printf(&p, 2, "error\n");
            if (flags & RAS1_DETAIL) RAS1_Printf(&p, 3, "detail\n");
            if (flags & RAS1_FLOW) RAS1_Event(&p, 4, RAS1_EV_EXIT_VALUE, 0u);
        }
    } else if (std::strcmp(what, "banner") == 0) {
        RAS1_Printf(&points[0], 1, "hello\n");
    } else if (std::strcmp(what, "target") == 0) {
        WXRRA_cvt_t *cvt = WXRRA_Resolve("scenario", __LINE__);
        uint32_t cls = 0;
        RAS1_QueryClass(&cls);
        std::printf("target %.*s class %08X\n", static_cast<int>(cvt->log_target_length),
                    cvt->log_target != nullptr ? cvt->log_target : "", cls);
    } else if (std::strcmp(what, "log") == 0) {
        WXRRA_cvt_t *cvt = WXRRA_Resolve("scenario", __LINE__);
        const char *text = nullptr;
        BSS1_ConfigQuery("WXR_RAS1_LOG", &text, nullptr, nullptr);
        char start[64];
        char pid[64];
        BSS1_Info(BSS1_INFO_SYSUTCSTART, start, sizeof start);
        BSS1_Info(BSS1_INFO_SYSPID, pid, sizeof pid);
        std::printf("text %s\nstart %s\npid %s\n", text, start, pid);
        std::fflush(stdout);
        RAS1_Printf(&points[0], 1, "hello\n");
        WXRSS_LockGuard guard(cvt->log_lock);
        std::printf("current %s\n", cvt->output_name != nullptr ? cvt->output_name : "-");
    } else if (std::strcmp(what, "write") == 0 && argc > 3) {
        const long count = std::strtol(argv[2], nullptr, 10);
        const size_t bytes = std::strtoul(argv[3], nullptr, 10);
        for (long i = 0; i < count; ++i) {
            std::string text = "record " + std::to_string(i) + " ";
            text.append(bytes > text.size() + 60 ? bytes - text.size() - 60 : 1, 'x');
            RAS1_Printf(&points[0], 1, "%s\n", text.c_str());
        }
    } else if (std::strcmp(what, "command") == 0 && argc > 2) {
        uint32_t console = 0;
        CRF1_New(&console, nullptr);
        const uint32_t status = CRF1_Execute(console, argv[2], std::strlen(argv[2]), nullptr);
        char text[4096];
        uint64_t n = 0;
        std::printf("status %u\n", status);
        while (CRF1_Fetch(console, text, sizeof text, &n) == CRF1_Success)
            std::fwrite(text, 1, n, stdout);
        CRF1_Delete(console);
    } else if (std::strcmp(what, "getenv") == 0) {
        const char *home = BSS1_GetEnv("WXR_SCENARIO_VALUE", "none");
        std::printf("value %s\n", home);
    }
    std::fflush(stdout);
    return 0;
}
