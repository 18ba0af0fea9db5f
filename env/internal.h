// SPDX-License-Identifier: Apache-2.0
// What the environment and configuration units share: the environment
// store's entry record, configuration variables, and the store, evaluation
// and system-information operations. The basic-services state itself is in
// runtime/state.h.
#pragma once

#include "bss1.h"
#include "runtime/state.h"

#include <pthread.h>

#include <cstdint>
#include <ctime>

// Flags of WXRSS_var_t.
inline constexpr uint8_t WXRSS_VAR_HOST = 0x01;    // the text came from the process environment
inline constexpr uint8_t WXRSS_VAR_LITERAL = 0x02; // the value is the text itself, never evaluated
// The literal mark was set by a reading that found no references, not on
// purpose: the next assignment to the entry clears it again.
inline constexpr uint8_t WXRSS_VAR_FOUND_LITERAL = 0x04;

// Modifiers that may follow a name.
inline constexpr int32_t WXRSS_MOD_REPLACE = 4; // ':' the assignment replaces a host value
inline constexpr int32_t WXRSS_MOD_TEXT = 8;    // '?' the lookup returns the unevaluated text

// One variable of the store; the name characters follow the record in the
// same block of process storage. Entries are never removed and texts never
// freed, so every value pointer handed out stays valid and unchanged.
struct WXRSS_var_t {
    WXRSS_var_t *next;
    char *value;
    char *name;
    char *host_name;
    char *text;
    uint64_t name_length;
    uint64_t text_length;
    uint32_t stamp;
    uint32_t uses;
    uint16_t bucket;
    uint8_t flags;
};

// A configuration variable; the name follows the record in the same block.
struct WXRSS_config_t {
    WXRSS_config_t *next;
    char *name;
    BSS1_config_handler_t handler;
    void *argument;
    char *value;
    uint64_t value_length;
    uint32_t status;
    uint64_t value_capacity;
    uint64_t name_length;
    // Set once BSS1_ConfigQuery has handed `value` out: from then on the buffer
    // is never written again, a new value gets a new buffer.
    int32_t handed_out;
};

// ---- environment store (all with store_lock held, or during start-up) ----

// Parses `name` (length 0: up to its NUL), finds its entry and, unless
// `find_only`, creates a missing one. The modifier found (0, 4 or 8) goes
// through `modifier` when not null, also for an invalid name.
WXRSS_var_t *WXRSS_VarFind(WXRSS_cvt_t *cvt, const char *name, uint64_t length, int32_t *modifier,
                           int32_t find_only);
// Assigns (append 0) or appends (append 1) `length` characters of `text`.
// False only when no storage could be had for the text (a value protected
// by the process environment is not a failure).
bool WXRSS_VarSet(WXRSS_cvt_t *cvt, WXRSS_var_t *entry, const char *text, uint64_t length,
                  int32_t append);
// The entry's current value, evaluated first when needed; null for null.
const char *WXRSS_VarValue(WXRSS_cvt_t *cvt, WXRSS_var_t *entry);
// The first value among alternatives A=B=C, or null.
const char *WXRSS_VarGet(WXRSS_cvt_t *cvt, const char *names);
// Mode 1: loads the environment file named by `text`; mode 0: applies `text`
// as one assignment line. See the units for the results.
int32_t WXRSS_VarLoad(WXRSS_cvt_t *cvt, const char *text, int32_t mode);

// ---- evaluation ----------------------------------------------------------

// Expands the references of `length` characters of `text` into a new heap
// text (the caller frees it); null when the expansion is empty.
char *WXRSS_EvaluateString(WXRSS_cvt_t *cvt, const char *text, uint64_t length);

// Bounds of one evaluation: output bytes and references expanded.
inline constexpr uint64_t WXRSS_EVAL_OUTPUT_LIMIT = 64 * 1024;
inline constexpr uint32_t WXRSS_EVAL_REFERENCE_LIMIT = 10000;

// ---- system information --------------------------------------------------

// BSS1_Info without the lock.
uint64_t WXRSS_GetInfo(WXRSS_cvt_t *cvt, uint32_t key, char *buffer, uint64_t size);
// The reference name of a key, or null; the key of a reference name, or -1.
const char *WXRSS_InfoName(uint32_t key);
int32_t WXRSS_InfoKey(const char *name, uint64_t length);
// The display label of a key, or null.
const char *WXRSS_InfoLabel(uint32_t key);

// ---- the bss1 command ----------------------------------------------------

// Registers the bss1 command; queued as an epilog by the start-up.
void WXRSS_RegisterCommand(void *cvt);

// ---- helpers shared by the units ----------------------------------------

// Case-insensitive equality of two counted texts of the same length.
bool WXRSS_SameName(const char *a, const char *b, uint64_t length);
