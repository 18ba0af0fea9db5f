// SPDX-License-Identifier: Apache-2.0
// The registry state and its construction at first use: the resource types
// of consoles and managers, then the empty manager list.
#include "cmd/registry.h"
#include "ras/trace.h"

#include "res1.h"

WXRCR_UNIT("wxrcrlc");

namespace {

void construct_cvt(void *state) {
    auto *cvt = static_cast<WXRCR_cvt_t *>(state);
    constexpr char console_name[] = "WXRCR_ccb_t";
    constexpr char manager_name[] = "WXRCR_mcb_t";
    if (RES1_Register(&cvt->console_type, WXRCR_ConsoleDestructor, console_name,
                      sizeof console_name - 1) != STC1_Success)
        return;
    if (RES1_Register(&cvt->manager_type, WXRCR_ManagerDestructor, manager_name,
                      sizeof manager_name - 1) != STC1_Success)
        return;
    WXRSS_RingInit(&cvt->managers);
    BSS1_InitializeLock(&cvt->registry_lock);
    cvt->ready |= WXRCR_READY;
}

// The record itself, behind the pointer cell.
constinit BSS1_descriptor_t cvt_record_BSS1__P =
    BSS1_DESCRIPTOR_INIT(sizeof(WXRCR_cvt_t), construct_cvt, nullptr);

} // namespace

void WXRCR_LocateCVT(void *cell) {
    WXRRA_TRACE(trace, "WXRCR_LocateCVT", RAS1_RESTRICTED);
    *static_cast<void **>(cell) = bss1_resolve_inline(&cvt_record_BSS1__P, "wxrcrlc", __LINE__);
}

constinit BSS1_descriptor_t WXRCR_CVTPTR_T_BSS1__P =
    BSS1_DESCRIPTOR_INIT(0, WXRCR_LocateCVT, nullptr);
