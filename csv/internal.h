// SPDX-License-Identifier: Apache-2.0
// What the module loader's units share (wxrcs*): the component state with its
// search path, module control blocks (MCBs) and their entry control blocks
// (ECBs), the states of a module's life and the record each thread keeps of
// what it is doing to modules.
//
// Locking. The component lock guards the module ring, every MCB's `state`
// and `busy`, and every entry ring; `changed` is signalled under it whenever
// a block becomes ready or leaves the ring. An opening block's `file`,
// `library` and `loaded` are written by its own thread alone, and read by
// others only once the block is visible. Nothing that enters the platform
// loader (dlopen, dlclose, dlsym), no initialisation entry and no RES1_Drop
// that may destroy a module runs with the lock held: the loader runs module
// constructors and destructors under a lock of its own, and they may call
// CSV1 again. Taken inside it are only the resource manager's lock (by
// RES1_Create, RES1_Destroy and RES1_Use of a module handle, none of which can
// run a destructor), the service log's (NewMCB's messages) and a console's
// (the status listing).
//
// A module's life. NewMCB makes the block `opening`, owned by the thread
// that loads it, and links it at the head of the ring. That thread tries the
// files with the lock released; when none loads, it drops the creation use,
// which destroys the block; otherwise the block is `initialising` while its
// initialisation entry runs, and then `ready`. Only a ready module is visible: found by a
// load, listed, its handle good for CSV1_Entry and CSV1_Unload. (The thread
// running the initialisation entry sees its own module as if it were ready.)
// The drop of the last load runs DeleteMCB, which makes the block `closing`
// while the library is closed and then unlinks and frees it. A load that
// finds a block of its name in any other state waits on `changed` until the
// block is ready or gone; so a module is never initialised twice without
// being unloaded in between. Waits that would close a cycle are refused (see
// WXRCS_Claim).
#pragma once

#include "bss1.h"
#include "csv1.h"
#include "ras1.h"
#include "runtime/list.h"

#include <pthread.h>

#include <cstdint>
#include <string_view>

// One directory of the search path: the text always ends in '/' (the last,
// static element has the empty text) and is NUL-terminated.
struct WXRCS_path_t {
    WXRCS_path_t *next;
    uint64_t length;
    const char *text; // held after the record, in the same block
};

enum class WXRCS_state_t : uint32_t {
    opening,      // created; its thread is trying the files (and, when none
                  // loads, drops the creation use, which destroys it)
    initialising, // loaded; its thread runs the initialisation entry
    ready,        // visible
    closing,      // the last load is given back; the library is being closed
};

// What one thread is doing to modules: the serial number of the block it
// waits for (0: none), and how deep it is in the platform loader's calls made
// by this component (constructors and destructors of modules run there).
// Lives in thread-local storage; its address identifies the thread. Other
// threads read `waiting` under the component lock, and only through the
// `busy` word of a block on the ring, whose thread is alive while it is set.
struct WXRCS_thread_t {
    uint64_t waiting;
    uint32_t in_loader;
};
WXRCS_thread_t *WXRCS_Self();

// An announced (or looked-up) entry; the name is held after the record.
struct WXRCS_ecb_t {
    WXRSS_ring_t link; // next, previous in the module's entry ring
    const char *name;
    void *address;
};

// A module, one zero-filled heap block: the record, then the private
// directory element and its text when the name had a directory part, then the
// module name and the file-name buffer.
struct WXRCS_mcb_t {
    WXRSS_ring_t link;    // next, previous in the component's module ring
    WXRSS_ring_t entries; // the entry ring, newest announced first
    WXRCS_path_t *path;   // the first directory to try
    const char *name;     // the given name less directory, prefix and suffix
    char *file;           // the file name of the last attempt; first the name
    uint32_t handle;      // the module handle
    void *library;        // the platform loader's handle, or null
    uint32_t loaded;      // 1 once the platform loader has loaded the file
    WXRCS_state_t state;
    WXRCS_thread_t *busy;   // the thread opening, initialising or closing it
    uint64_t serial;        // unique for the life of the process
    uint64_t file_capacity; // bytes of `file`, its NUL included
    uint64_t name_length;
};

// The private directory element of a name with a directory part sits right
// after the record.
inline bool WXRCS_HasOwnDirectory(const WXRCS_mcb_t *mcb) {
    return mcb->path == reinterpret_cast<const WXRCS_path_t *>(mcb + 1);
}

// The component state, one per process in zero-filled process storage.
struct WXRCS_cvt_t {
    // The module ring: its anchor is at the state's own address, which is
    // the ring's end marker.
    WXRSS_ring_t modules;
    BSS1_lock_t lock;
    pthread_cond_t changed; // waits on lock.mutex
    WXRCS_path_t *path;     // the first directory element
    uint32_t type;          // the resource type "WXRCS_mcb_t"
    uint64_t prefix_length;
    uint64_t suffix_length;
    // The longest directory element plus the prefix and suffix lengths.
    uint64_t name_room;
    const char *prefix; // never null
    const char *suffix; // never null
    uint64_t serials;   // the last serial number given to a block
};

extern BSS1_descriptor_t WXRCS_CVTPTR_T_BSS1__P;
void WXRCS_LocateCVT(void *cell);

// The state (the runtime ends the process when no storage can be had for it).
inline WXRCS_cvt_t *WXRCS_Locate(const char *unit, int32_t line) {
    return static_cast<WXRCS_cvt_t *>(bss1_resolve_inline(&WXRCS_CVTPTR_T_BSS1__P, unit, line));
}

// The unit record of the module loader's units.
#define WXRCS_UNIT(name) RAS1_UNIT(name, "1.1", "CSV1", RAS1_KERNEL | RAS1_LIBRARY, vzbld00)

// A name split as a load reads it: the directory part (through its last '/',
// empty when there is none) and the module name, the rest less the prefix
// and the suffix. `rest` is the part after the directory.
struct WXRCS_name_t {
    std::string_view directory;
    std::string_view rest;
    std::string_view module;
};
WXRCS_name_t WXRCS_SplitName(const WXRCS_cvt_t *cvt, std::string_view name);

// Whether a load of `name` (split as `parts`) reaches the block: a name
// without a directory part reaches a block of that very module name; one with
// a directory part, a block of its module name loaded from that directory.
bool WXRCS_Reaches(const WXRCS_mcb_t *mcb, std::string_view name, const WXRCS_name_t &parts);

// Whether the calling thread may use the block's handle: it is ready, or the
// thread is running its initialisation entry. Lock held.
inline bool WXRCS_Visible(const WXRCS_mcb_t *mcb) {
    return mcb->state == WXRCS_state_t::ready ||
           (mcb->state == WXRCS_state_t::initialising && mcb->busy == WXRCS_Self());
}

// Makes a block for `name`, opening and owned by the calling thread, at the
// head of the ring, with its resource created and already scheduled for
// destruction (the creator holds the first load). STC1_Success;
// STC1_NotThere for an empty module name; STC1_BadArgument without memory;
// STC1_Shortage when the resource could not be made. Lock held.
uint32_t WXRCS_NewMCB(WXRCS_cvt_t *cvt, const char *name, WXRCS_mcb_t **mcb);

// Allocates an entry and puts it at the head of the block's entry ring
// (announced entries) or at its tail (symbols found in the library, kept so
// that the next lookup needs no platform call). STC1_Success or
// STC1_BadArgument. Lock held.
enum class WXRCS_where_t { head, tail };
uint32_t WXRCS_NewECB(WXRCS_mcb_t *mcb, std::string_view name, WXRCS_ecb_t **ecb,
                      WXRCS_where_t where = WXRCS_where_t::head);

// Looks `name` up in the block's library: STC1_Success with the address, or
// STC1_Duplicate with null. The library must stay open meanwhile (the caller
// holds a load, or owns the opening block); called without the lock.
uint32_t WXRCS_FindEntry(WXRCS_mcb_t *mcb, const char *name, void **address);

// Closes and frees a block: closing, the library closed, then unlinked with
// its entries and freed. Called without the lock.
void WXRCS_Unload(WXRCS_mcb_t *mcb);

// The resource type's destructor: the last load has been given back.
void WXRCS_DeleteMCB(void *mcb);

// The outcome of WXRCS_Claim.
enum class WXRCS_claim_t {
    taken,   // a use of a visible block was taken
    absent,  // no block of the name: the caller may make one
    refused, // waiting would deadlock
};

// Finds the block a load of `name` reaches and takes one load of it, waiting
// while the first block of the name is opening, initialising, closing, or
// ready but losing its last load. The handle of a module announced by
// CSV1_Identify comes with a use that the caller gives back once the lock is
// released: such modules are never unloaded, and their loads are not counted. A wait is refused
// when the calling thread is inside the platform loader (a module's constructor or destructor: the
// loader's own lock is held and the thread we would wait for may need it) or
// when the thread we would wait for waits, directly or through others, for
// this one. Lock held (released while waiting).
WXRCS_claim_t WXRCS_Claim(WXRCS_cvt_t *cvt, std::string_view name, WXRCS_mcb_t **mcb);

// RAII marker of a call into the platform loader.
class WXRCS_InLoader {
  public:
    WXRCS_InLoader() : self_(WXRCS_Self()) { ++self_->in_loader; }
    ~WXRCS_InLoader() { --self_->in_loader; }
    WXRCS_InLoader(const WXRCS_InLoader &) = delete;
    WXRCS_InLoader &operator=(const WXRCS_InLoader &) = delete;

  private:
    WXRCS_thread_t *self_;
};

inline void WXRCS_Broadcast(WXRCS_cvt_t *cvt) {
    pthread_cond_broadcast(&cvt->changed);
}
