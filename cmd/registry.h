// SPDX-License-Identifier: Apache-2.0
// What the command registry's units share (wxrcr*): the registry state,
// managers, subcommands, consoles and their output blocks.
//
// Locks. registry_lock guards the manager list and every subcommand list;
// console_lock guards one console's output queue; execute_lock serialises the
// lines run on one console. Order: execute_lock, then registry_lock, then
// console_lock (output written while the registry is locked reaches the
// queue). No registry lock is held while a handler or a resource operation
// runs, so destructors, which take registry_lock, can run from any of them.
#pragma once

#include "bss1.h"
#include "crf1.h"
#include "lex1.h"
#include "ras1.h"
#include "runtime/list.h"

#include <cstdint>

struct WXRCR_subcommand_t;

// A registered command: one heap block holding the fields, then the name and
// the description, each NUL-terminated.
struct WXRCR_mcb_t {
    WXRSS_ring_t link;      // next, previous in the manager list; linked to itself when not listed
    CRF1_handler_t handler; // null for a command with subcommands
    void *context;
    uint32_t handle; // 0: registered without a handle, never removed
    uint64_t name_length;
    uint64_t description_length;
    char *name;
    char *description;
    WXRCR_subcommand_t *subcommands; // newest first
};

// A subcommand: one heap block holding the fields, then name and description.
struct WXRCR_subcommand_t {
    WXRCR_subcommand_t *next;
    CRF1_handler_t handler;
    void *context;
    uint64_t name_length;
    uint64_t description_length;
    char *name;
    char *description;
};

// One block of queued output; the 32-byte header is followed by the data.
struct WXRCR_output_t {
    WXRCR_output_t *next;
    uint64_t used;     // bytes held
    uint64_t capacity; // block size less the header
    char *data;        // the first byte not yet fetched
};
static_assert(sizeof(WXRCR_output_t) == 32);

// A console: one zero-filled heap block.
struct WXRCR_ccb_t {
    BSS1_lock_t console_lock; // the output queue and `waiting`
    uint32_t handle;
    BSS1_format_t *format;       // written by handlers, its segments go to the queue
    uint64_t waiting;            // bytes queued and not yet fetched
    WXRCR_output_t *fetch_chain; // oldest first, null-terminated
    // The last block being written; the blocks written since the last fetch
    // took the ring form a circle through it. Null when none.
    WXRCR_output_t *write_ring;
    // Held for the whole of each line, so that two threads running lines on
    // one console each get a whole answer.
    BSS1_lock_t execute_lock;
};

// The registry, one per process.
struct WXRCR_cvt_t {
    BSS1_lock_t registry_lock;
    // The manager list in registration order, newest last: the anchor's next
    // is the first manager, its previous the last, the anchor the end.
    WXRSS_ring_t managers;
    uint32_t ready; // WXRCR_READY once construction succeeded
    uint32_t console_type;
    uint32_t manager_type;
};
inline constexpr uint32_t WXRCR_READY = 0x1;

extern BSS1_descriptor_t WXRCR_CVTPTR_T_BSS1__P;
void WXRCR_LocateCVT(void *cell);

inline WXRCR_cvt_t *WXRCR_Locate(const char *unit, int32_t line) {
    return static_cast<WXRCR_cvt_t *>(bss1_resolve_inline(&WXRCR_CVTPTR_T_BSS1__P, unit, line));
}

// The unit record of the registry's units.
#define WXRCR_UNIT(name)                                                                           \
    RAS1_UNIT(name, "1.1", "*", RAS1_SUBSYSTEM | RAS1_LIBRARY | RAS1_PROBE, vzbld00)

inline bool WXRCR_Ready(const WXRCR_cvt_t *cvt) {
    return (cvt->ready & WXRCR_READY) != 0;
}

// Registers a command (see CRF1_Register); name lengths already resolved.
uint32_t WXRCR_Register(WXRCR_cvt_t *cvt, uint32_t *manager, CRF1_handler_t handler, void *context,
                        const char *name, uint64_t name_length, const char *description,
                        uint64_t description_length);

// The segment writer of every console's format stream: each segment becomes
// one line of the output queue. 7 when output was dropped for want of storage.
uint32_t WXRCR_WriteFormat(void *console, uint8_t *segments, uint64_t count);

// The resource destructors of consoles and managers.
void WXRCR_ConsoleDestructor(void *console);
void WXRCR_ManagerDestructor(void *manager);

// `length` bytes of `a` and `b` equal, letter case ignored.
inline bool WXRCR_SameName(const char *a, const char *b, uint64_t length) {
    constexpr uint64_t piece = UINT32_MAX;
    for (; length > piece; length -= piece, a += piece, b += piece)
        if (BSS1_Match(a, b, static_cast<uint32_t>(piece)) != 0) return false;
    return length == 0 || BSS1_Match(a, b, static_cast<uint32_t>(length)) == 0;
}
