// SPDX-License-Identifier: Apache-2.0
// What the command units share: the scanner's process record, its internal
// records and its handles (wxrlx*), and the argument-tree storage.
#pragma once

#include "bss1.h"
#include "lex1.h"
#include "runtime/handles.h"

#include <cstdint>

// ---- lexical scanner -------------------------------------------------------

// The default class table, built once per process.
struct WXRLX_pab_t {
    uint32_t flags; // bit 0: the table is built
    uint16_t classes[256];
};
inline constexpr uint32_t WXRLX_PAB_BUILT = 0x1;

extern BSS1_descriptor_t WXRLX_pab_t_BSS1__P;
void WXRLX_ProcessConstructor(void *pab);

inline WXRLX_pab_t *WXRLX_Pab() {
    return static_cast<WXRLX_pab_t *>(BSS1_RESOLVE(WXRLX_pab_t_BSS1__P, "wxrlxpc"));
}

// One token slot of the ring. `token` comes first so that the address of a
// slot is the address of the token callers see.
struct WXRLX_token_t {
    LEX1_token_t token;
    WXRLX_token_t *next;
    WXRLX_token_t *previous;
    char *buffer;      // the slot's own text buffer, reused by later tokens
    uint64_t capacity; // a multiple of 256
    uint32_t status;   // of the scan that last filled the slot
};

// A slot of an input element's look-ahead ring.
struct WXRLX_char_t {
    uint16_t classes;
    uint8_t character;
};
inline constexpr uint32_t WXRLX_LOOKAHEAD = 8;

// An input element: one heap block, the fields followed by the data buffer.
struct WXRLX_iqe_t {
    WXRLX_iqe_t *next;
    LEX1_reader_t reader; // null for a string
    void *reader_argument;
    uint64_t reader_word;
    char *data;
    uint64_t capacity;
    uint64_t valid;
    uint64_t position;
    WXRLX_char_t ring[WXRLX_LOOKAHEAD];
    uint32_t fill; // next slot to fill
    uint32_t read; // next slot to take
    uint32_t held; // characters in the ring
    uint32_t line;
    uint32_t index;
    bool exhausted;       // the end-of-input blank has been placed
    bool line_end_chosen; // by the first line-end byte of the element
    char line_end;
};

// A scanner: one heap block, the fields followed by the token ring.
struct WXRLX_scanner_t {
    WXRLX_iqe_t *input; // newest first
    WXRLX_token_t *current;
    WXRLX_token_t *pending;
    LEX1_callback_t callback;
    void *callback_argument;
    uint64_t callback_word;
    uint16_t classes[256];
    uint64_t ring_size;
    WXRLX_token_t *ring; // ring_size slots, right after the fields
};

// A scanner handle's first word is the handle of the scanner's slot
// (runtime/handles.h), so that every copy of a deleted handle is refused
// however the caller kept it; the second is a check word: the low 16 bits of
// the two words, combined by exclusive-or, give WXRLX_HANDLE_CHECK. A deleted
// handle carries WXRLX_HANDLE_DELETED, which never does.
inline constexpr uint64_t WXRLX_HANDLE_CHECK = 0x1E71;
inline constexpr uint64_t WXRLX_HANDLE_DELETED = 0xDE1E;

inline LEX1_handle_t WXRLX_MakeHandle(uint64_t slot_handle) {
    return LEX1_handle_t{slot_handle, (slot_handle & 0xFFFF) ^ WXRLX_HANDLE_CHECK};
}

inline bool WXRLX_CheckWordHolds(LEX1_handle_t handle) {
    return ((handle.scanner ^ handle.check) & 0xFFFF) == WXRLX_HANDLE_CHECK;
}

// The scanner of a live handle, or null.
inline WXRLX_scanner_t *WXRLX_Scanner(LEX1_handle_t handle) {
    if (!WXRLX_CheckWordHolds(handle)) return nullptr;
    return static_cast<WXRLX_scanner_t *>(
        WXRSS_HandleFind(handle.scanner, WXRSS_handle_kind::scanner));
}

// Scans one token into `slot`; returns LEX1_Success, LEX1_NoTokenStorage,
// LEX1_EndOfInput (the top input element is used up, or there is none) or
// LEX1_UnclosedString.
uint32_t WXRLX_Scan(WXRLX_scanner_t *scanner, WXRLX_token_t *slot);

// Makes an input element with a data buffer of `size` bytes and pushes it on
// the scanner's input stack; null when there is no storage.
WXRLX_iqe_t *WXRLX_NewIQE(WXRLX_scanner_t *scanner, uint64_t size);

// ---- argument lists ----------------------------------------------------------

// The headers and arguments of a tree are carved from a bump arena
// (runtime/arena.h) whose one pointer is the root's `chunks`; requests are
// raised to a multiple of this many bytes.
inline constexpr uint64_t WXRLX_BLOCK_UNIT = 64;

// Most parentheses open at once in one argument tree; one more gives
// LEX1_Parenthesis.
inline constexpr int32_t WXRLX_MAX_NESTING = 64;

// ---- command registry ------------------------------------------------------
