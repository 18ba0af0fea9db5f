// SPDX-License-Identifier: Apache-2.0
// What the login units share: the component state with the checking
// program settled at start, and the login record.
#pragma once

#include "acf1.h"
#include "bss1.h"

#include <cstdint>

// The component state, in process storage, built once per process.
struct WXRAC_cvt_t {
    BSS1_lock_t lock;
    uint32_t type;       // the resource type "WXRAC_lab_t"
    const char *program; // the checking program's absolute path; null: no login
    uint32_t timeout_ms; // how long one check may take
};

// The pointer cell through which every operation finds the state.
extern BSS1_descriptor_t WXRAC_CVTPTR_T_BSS1__P;
void WXRAC_LocateCVT(void *cell);

inline WXRAC_cvt_t *WXRAC_Resolve(const char *unit, int32_t line) {
    return static_cast<WXRAC_cvt_t *>(bss1_resolve_inline(&WXRAC_CVTPTR_T_BSS1__P, unit, line));
}

// A login, one heap block: these fields, then the user name, terminated.
struct WXRAC_lab_t {
    uint32_t handle; // the login's resource handle
    uint32_t word;
    uint32_t state; // WXRAC_LIVE while the login exists
    char user[1];
};
inline constexpr uint32_t WXRAC_LIVE = 1;

// The destructor of the resource type: clears `state` and frees the record.
void WXRAC_DeleteLAB(void *record);

// The checking program's result for one line: true when it took the whole
// line and exited with code 0 within the time limit. `status` is the raw
// wait status: 0 when the program could not be started or its end was lost,
// the kill's when it ran out of time.
bool WXRAC_RunCheck(const WXRAC_cvt_t *cvt, const char *line, uint64_t length, int *status);
