// SPDX-License-Identifier: Apache-2.0
// One fresh process per case, for what happens at the resource manager's
// first use (CTest runs each case with its own environment):
//   debug-first    the first library call is a RES1 call while RES1_DEBUG
//                  is set: it completes, and the variable holds the value
//   debug-console  the first call makes a console while RES1_DEBUG names
//                  the consoles' type: the console is flagged
//   no-table       each allocation of the first call fails in turn, each in
//                  a child: one of them is the table's, and then every
//                  operation fails cleanly, the registry built on it too;
//                  the others end in a clean result or the documented abort
// Prints "ok" and exits 0 when every check holds.
#include "child.h"
#include "crf1.h"
#include "failalloc.h"
#include "res/internal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int failures = 0;

void check(bool condition, const char *what) {
    if (!condition) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

void destroy_nothing(void *) {}

void debug_first() {
    uint32_t type = 0;
    check(RES1_Register(&type, destroy_nothing, "RES1TEST_fresh", 14) == STC1_Success, "register");
    const char *value = nullptr;
    check(BSS1_ConfigQuery("RES1_DEBUG", &value, nullptr, nullptr) == STC1_Success &&
              std::strcmp(value, "WXRCR_ccb_t") == 0,
          "RES1_DEBUG registered with the environment's value");
}

void debug_console() {
    uint32_t console = 0;
    check(CRF1_New(&console, nullptr) == CRF1_Success, "console");
    WXRRE_rcb_t *rcb = WXRRE_Slot(WXRRE_LocateRVT("scenario", __LINE__), console);
    check(rcb != nullptr && (WXRRE_StateOf(WXRRE_Word(rcb).load()) & WXRRE_STATE_DEBUG) != 0,
          "the console carries the debug flag");
    check(CRF1_Delete(console) == CRF1_Success, "delete");
}

// In a child: the first call with its n-th allocation failing. Exits 0 when
// the failure left no table and everything failed cleanly, 3 when the call
// ran through without reaching its n-th allocation, 4 when the failure hit
// something else and the call still returned a result of its own.
void first_call_failing(int64_t n) {
    wxr_test::FailAllocation(n);
    uint32_t type = 0;
    const uint32_t rc = RES1_Register(&type, destroy_nothing, "t", 1);
    const bool failed = wxr_test::Disarm();
    if (!failed) std::_Exit(rc == STC1_Success ? 3 : 1);
    if (WXRRE_LocateRVT("scenario", __LINE__) != nullptr)
        std::_Exit(rc == STC1_Success || rc == STC1_Shortage ? 4 : 1);
    check(rc == STC1_Shortage, "register");
    check(RES1_Register(&type, destroy_nothing, "t", 1) == STC1_Shortage, "register again");
    uint32_t h = 0;
    void *object = nullptr;
    check(RES1_Create(&h, RES1_HANDLE_ACTIVE, 0, &h) == STC1_BadObject, "create");
    check(RES1_Use(RES1_HANDLE_ACTIVE, RES1_HANDLE_ACTIVE, &object) == STC1_NotThere, "use");
    check(RES1_Drop(RES1_HANDLE_ACTIVE) == STC1_NotThere, "drop");
    check(RES1_Destroy(RES1_HANDLE_ACTIVE) == STC1_NotThere, "destroy");
    uint32_t console = 0;
    check(CRF1_New(&console, nullptr) == CRF1_NotReady, "console");
    check(CRF1_Register(nullptr, nullptr, nullptr, "x", 0, nullptr, 0) == CRF1_NotReady, "command");
    check(CRF1_Execute(RES1_HANDLE_ACTIVE, "x", 1, nullptr) == CRF1_BadConsole, "execute");
    std::fflush(stdout);
    std::_Exit(failures == 0 ? 0 : 1);
}

void no_table() {
    int tables = 0;
    for (int64_t n = 0;; ++n) {
        const wxr_test::ChildResult r = wxr_test::RunInChild([n] { first_call_failing(n); });
        if (r.signal == SIGABRT) continue; // no storage for a component's state
        if (r.exit_code == 3) break;
        if (r.exit_code == 0) ++tables;
        check(r.exit_code == 0 || r.exit_code == 4, r.output.c_str());
        if (n > 10000) {
            check(false, "the first call never ran through");
            break;
        }
    }
    check(tables == 1, "one allocation of the first call is the table's");
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    if (std::strcmp(argv[1], "debug-first") == 0)
        debug_first();
    else if (std::strcmp(argv[1], "debug-console") == 0)
        debug_console();
    else if (std::strcmp(argv[1], "no-table") == 0)
        no_table();
    else
        return 2;
    if (failures == 0) std::printf("ok\n");
    return failures == 0 ? 0 : 1;
}
