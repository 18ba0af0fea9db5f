// SPDX-License-Identifier: Apache-2.0
// What the environment and configuration units share: the environment
// store's entry record, configuration variables, and the store, evaluation
// and system-information operations. The basic-services state itself is in
// runtime/state.h.
#pragma once

#include "bss1.h"
#include "runtime/state.h"

#include <cstdint>

// Flags of WXRSS_var_t.
inline constexpr uint8_t WXRSS_VAR_HOST = 0x01;    // the text came from the process environment
inline constexpr uint8_t WXRSS_VAR_LITERAL = 0x02; // the value is the text itself, never evaluated
// The literal mark was set by a reading that found no references, not on
// purpose: the next assignment to the entry clears it again.
inline constexpr uint8_t WXRSS_VAR_FOUND_LITERAL = 0x04;

// Modifiers that may follow a name.
inline constexpr int32_t WXRSS_MOD_NONE = 0;
inline constexpr int32_t WXRSS_MOD_REPLACE = 4; // ':' the assignment replaces a host value
inline constexpr int32_t WXRSS_MOD_TEXT = 8;    // '?' the lookup returns the unevaluated text

// Whether WXRSS_VarFind may create a missing entry.
enum class WXRSS_find : int32_t { or_create, only };
// How WXRSS_VarSet applies its text.
enum class WXRSS_set : int32_t { replace, append };
// What WXRSS_VarLoad is given: one assignment line, or the name of a file.
enum class WXRSS_load : int32_t { line, file };
// What WXRSS_VarLoad did.
enum class WXRSS_loaded : int32_t {
    // A file that could not be opened or is not a regular file, or was
    // refused as an include; a line without '=' or without a valid name.
    not_applied,
    // The file was read whole and everything in it took effect (a value
    // protected by the process environment is no failure); the line was
    // applied.
    applied,
    // Storage ran out: not all of the file took effect, or its name could
    // not be evaluated or the file opened for want of it (a file not read
    // whole is not listed in WXR_ENVPATH); the line's assignment or include
    // had no effect.
    short_of_memory,
};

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

// Parses `name` (length 0: up to its NUL), finds its entry and, with
// WXRSS_find::or_create, creates a missing one. The modifier found goes
// through `modifier` when not null, also for an invalid name. Null for an
// invalid name, a missing entry, or no storage for a new one.
WXRSS_var_t *WXRSS_VarFind(WXRSS_cvt_t *cvt, const char *name, uint64_t length, int32_t *modifier,
                           WXRSS_find mode);
// Whether `length` characters of `name` follow the name syntax.
bool WXRSS_NameValid(const char *name, uint64_t length);

// Whether a variable's name (its first `length` bytes) looks like it holds a
// password, a key or a token: PASSWORD, PASSWD, SECRET, TOKEN, CREDENTIAL or
// KEY in any case. Such values are never written to the log or shown by the
// bss1 command; they show as <hidden>.
bool WXRSS_LooksSecret(const char *name, uint64_t length);
// Assigns or appends `length` characters of `text`. False only when no
// storage could be had for the text (a value protected by the process
// environment is not a failure).
bool WXRSS_VarSet(WXRSS_cvt_t *cvt, WXRSS_var_t *entry, const char *text, uint64_t length,
                  WXRSS_set mode);
// The entry's current value, evaluated first when needed; null for null. A
// value whose evaluation ran short of storage is returned but not kept as
// current: the next reading evaluates again.
const char *WXRSS_VarValue(WXRSS_cvt_t *cvt, WXRSS_var_t *entry);
// The first value among alternatives A=B=C, or null.
const char *WXRSS_VarGet(WXRSS_cvt_t *cvt, const char *names);
// Loads the environment file named by `text`, or applies `text` as one
// assignment line (an assignment to WXR_ENVPATH loads a file). A null or
// empty text is not applied.
WXRSS_loaded WXRSS_VarLoad(WXRSS_cvt_t *cvt, const char *text, WXRSS_load what);

// The entries of WXR_VARPREFIX and WXR_ENVPATH. Start-up makes them; when it
// had no storage for one, the first use after makes it as start-up would
// have (null while there is still no storage), so that a failed start-up
// does not leave references unexpanded, or includes unread, for ever.
WXRSS_var_t *WXRSS_PrefixEntry(WXRSS_cvt_t *cvt);
WXRSS_var_t *WXRSS_PathEntry(WXRSS_cvt_t *cvt);

// Shortages of storage met by evaluations and system information so far. A
// computation that sees the count change while it runs may lack pieces, and
// its result is not kept: a variable's value or an information item is
// computed again at the next request. Guarded like the store.
uint64_t WXRSS_Shortages();
void WXRSS_NoteShortage();

// The lookup index of the store: every entry by a fast hash of its name's
// bytes (letter case folded), in open addressing that grows with the
// entries, so that a lookup costs the same however many entries there are.
// The 257 buckets and the chain keep the entries' fixed order; the index
// only finds them. One heap block: the header, then `mask` + 1 slots.
struct WXRSS_index_slot_t {
    uint64_t hash;
    WXRSS_var_t *entry; // null: an empty slot
};
struct WXRSS_name_index_t {
    uint64_t mask;  // slots - 1, the slots a power of two
    uint64_t count; // entries held, at most half the slots while it can grow
    WXRSS_index_slot_t *slots() { return reinterpret_cast<WXRSS_index_slot_t *>(this + 1); }
};

// ---- evaluation ----------------------------------------------------------

// Expands the references of `length` characters of `text` into a new heap
// text (the caller frees it); null when the expansion is empty. When storage
// ran out, pieces are missing or the result is null, and *short_of_memory
// (when not null) is set; otherwise it is cleared.
char *WXRSS_EvaluateString(WXRSS_cvt_t *cvt, const char *text, uint64_t length,
                           bool *short_of_memory = nullptr);

// Bounds of one evaluation: the bytes that references may add to the text's
// own length, and the references expanded. A text without references comes
// back whole at any length.
inline constexpr uint64_t WXRSS_EVAL_EXPANSION_LIMIT = uint64_t{1} << 20;
inline constexpr uint32_t WXRSS_EVAL_REFERENCE_LIMIT = 10000;

// ---- system information --------------------------------------------------

// States of an item of the information cache (WXRSS_info_t::computed).
inline constexpr int32_t WXRSS_INFO_NOT_YET = 0;   // computed at the next request
inline constexpr int32_t WXRSS_INFO_FINAL = 1;     // the value is kept for the process's life
inline constexpr int32_t WXRSS_INFO_COMPUTING = 2; // asked for again while it is computed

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
// Adds the bss1 subcommands to the command's manager.
void WXRSS_RegisterSubcommands(uint32_t manager);

// ---- helpers shared by the units ----------------------------------------

// Case-insensitive equality of two counted texts of the same length.
bool WXRSS_SameName(const char *a, const char *b, uint64_t length);
