// SPDX-License-Identifier: Apache-2.0
// CSV1_Load: a module found by name and loaded, or one more load taken of a
// module already there; the waits for a module that another thread is
// loading or unloading.
#include "csv/internal.h"
#include "ras/trace.h"
#include "runtime/internal.h"

#include "res1.h"

#include <dlfcn.h>

#include <cstring>

WXRCS_UNIT("wxrcs1l");

namespace {

constinit thread_local WXRCS_thread_t self_record = {0, 0};

WXRCS_mcb_t *find_serial(WXRCS_cvt_t *cvt, uint64_t serial) {
    for (WXRSS_ring_t *l = cvt->modules.next; l != &cvt->modules; l = l->next)
        if (WXRSS_RingOwner<WXRCS_mcb_t>(l)->serial == serial)
            return WXRSS_RingOwner<WXRCS_mcb_t>(l);
    return nullptr;
}

// Whether waiting for `mcb` would close a cycle: its thread waits, directly
// or through other threads, for a block that this thread is busy with. No
// cycle ever forms among other threads (each checks before it waits, under
// the same lock), so the walk ends. Lock held.
bool closes_cycle(WXRCS_cvt_t *cvt, const WXRCS_mcb_t *mcb, const WXRCS_thread_t *self) {
    while (mcb != nullptr) {
        const WXRCS_thread_t *owner = mcb->busy;
        if (owner == nullptr) return false;
        if (owner == self) return true;
        if (owner->waiting == 0) return false;
        mcb = find_serial(cvt, owner->waiting);
    }
    return false;
}

// Builds the file name for one directory; false when it does not fit (it
// always does: the buffer has room for the block's longest directory).
bool compose_file(const WXRCS_cvt_t *cvt, WXRCS_mcb_t *mcb, const WXRCS_path_t *directory) {
    const uint64_t parts[] = {directory->length, cvt->prefix_length, mcb->name_length,
                              cvt->suffix_length};
    const char *texts[] = {directory->text, cvt->prefix, mcb->name, cvt->suffix};
    uint64_t total = 0;
    for (const uint64_t n : parts)
        total += n;
    if (total >= mcb->file_capacity) return false;
    char *out = mcb->file;
    for (size_t i = 0; i < 4; ++i) {
        std::memcpy(out, texts[i], parts[i]);
        out += parts[i];
    }
    *out = '\0';
    return true;
}

using init_entry_t = void (*)();

// Opens the block's current file with immediate binding and finds its
// initialisation entry (null when it has none). Called without the lock by
// the thread that owns the opening block.
uint32_t load_module(WXRCS_mcb_t *mcb, init_entry_t *init) {
    WXRRA_TRACE(trace, "load_module", RAS1_PRIVATE);
    *init = nullptr;
    void *library = nullptr;
    {
        WXRCS_InLoader in_loader;
        library = dlopen(mcb->file, RTLD_NOW);
    }
    if (library == nullptr) {
        const char *reason = dlerror();
        if (trace.on(RAS1_ERROR | RAS1_DETAIL))
            RAS1_Printf(&trace.entry, __LINE__, "Unable to load %s: %s", mcb->file,
                        reason != nullptr ? reason : "");
        return trace.exit(STC1_BadObject);
    }
    mcb->library = library;
    mcb->loaded = 1;
    void *entry = nullptr;
    WXRCS_FindEntry(mcb, "wxrcs99", &entry);
    *init = reinterpret_cast<init_entry_t>(entry);
    return trace.exit(STC1_Success);
}

// Tries every directory of the block's path in order. The lock is not held.
bool open_module(const WXRCS_cvt_t *cvt, WXRCS_mcb_t *mcb, init_entry_t *init) {
    for (const WXRCS_path_t *d = mcb->path; d != nullptr; d = d->next)
        if (compose_file(cvt, mcb, d) && load_module(mcb, init) == STC1_Success) return true;
    return false;
}

} // namespace

WXRCS_thread_t *WXRCS_Self() {
    return &self_record;
}

WXRCS_claim_t WXRCS_Claim(WXRCS_cvt_t *cvt, std::string_view name, WXRCS_mcb_t **result) {
    const WXRCS_name_t parts = WXRCS_SplitName(cvt, name);
    WXRCS_thread_t *self = WXRCS_Self();
    *result = nullptr;
    for (;;) {
        WXRCS_mcb_t *found = nullptr;
        for (WXRSS_ring_t *l = cvt->modules.next; l != &cvt->modules && found == nullptr;
             l = l->next)
            if (WXRCS_Reaches(WXRSS_RingOwner<WXRCS_mcb_t>(l), name, parts))
                found = WXRSS_RingOwner<WXRCS_mcb_t>(l);
        if (found == nullptr) return WXRCS_claim_t::absent;
        // A visible block whose use is refused has just lost its last load:
        // its destruction is under way, and the wait is for it to end.
        if (WXRCS_Visible(found) && RES1_Use(found->handle, cvt->type, nullptr) == STC1_Success) {
            *result = found;
            return WXRCS_claim_t::taken;
        }
        if (self->in_loader != 0 || closes_cycle(cvt, found, self)) return WXRCS_claim_t::refused;
        self->waiting = found->serial;
        pthread_cond_wait(&cvt->changed, &cvt->lock.mutex);
        self->waiting = 0;
    }
}

uint32_t CSV1_Load(uint32_t *handle, const char *name) {
    WXRRA_TRACE(trace, "CSV1_Load", RAS1_PUBLIC);
    if (handle == nullptr || name == nullptr) return trace.exit(STC1_BadArgument);
    WXRCS_cvt_t *cvt = WXRCS_Locate("wxrcs1l", __LINE__);
    if (trace.on(RAS1_INPUT)) RAS1_Printf(&trace.entry, __LINE__, "CSV1_Load(%s)\n", name);

    WXRCS_mcb_t *mcb = nullptr;
    WXRCS_claim_t claim = WXRCS_claim_t::absent;
    uint32_t status = STC1_Success;
    uint32_t found = 0;
    bool counted = true;
    {
        WXRSS_LockGuard guard(cvt->lock);
        claim = WXRCS_Claim(cvt, name, &mcb);
        if (claim == WXRCS_claim_t::taken) {
            found = mcb->handle;
            counted = mcb->loaded != 0;
        } else if (claim == WXRCS_claim_t::absent) {
            status = WXRCS_NewMCB(cvt, name, &mcb);
        }
    }
    switch (claim) {
    case WXRCS_claim_t::taken:
        // An announced module is never unloaded: its loads are not counted,
        // so that loads and unloads of it never pile up uses.
        if (!counted) RES1_Drop(found);
        *handle = found;
        return trace.exit(STC1_Success);
    case WXRCS_claim_t::refused:
        return trace.exit(STC1_BusyObject);
    case WXRCS_claim_t::absent:
        if (status != STC1_Success) return trace.exit(status);
        break;
    }

    // The block is opening and this thread's alone: nobody else reads its
    // file, library or loaded until it is visible.
    init_entry_t init = nullptr;
    if (!open_module(cvt, mcb, &init)) {
        // The creation use is the only one: its drop destroys the block, and
        // the threads that waited for it find it gone.
        RES1_Drop(mcb->handle);
        return trace.exit(STC1_BadObject);
    }
    const uint32_t loaded = mcb->handle;
    bool held = false;
    if (init != nullptr) {
        {
            WXRSS_LockGuard guard(cvt->lock);
            mcb->state = WXRCS_state_t::initialising;
        }
        // A use of its own while the entry runs: an entry that gives back
        // more loads than it took cannot free the block under this thread.
        held = RES1_Use(loaded, cvt->type, nullptr) == STC1_Success;
        init();
    }
    {
        WXRSS_LockGuard guard(cvt->lock);
        mcb->state = WXRCS_state_t::ready;
        mcb->busy = nullptr;
        WXRCS_Broadcast(cvt);
    }
    if (held) RES1_Drop(loaded);
    *handle = loaded;
    return trace.exit(STC1_Success);
}
