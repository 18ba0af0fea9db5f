// SPDX-License-Identifier: Apache-2.0
// CRF1_Subcommand: adds a subcommand at the head of its command's list.
#include "cmd/registry.h"
#include "ras/trace.h"
#include "runtime/internal.h"

#include "res1.h"

#include <cstdlib>
#include <cstring>

// The manager is held by a use from lookup to the end, and the checks and the insertion share one
// hold of registry_lock. Two threads adding the same name therefore cannot both succeed, and a
// running command line sees the list either without the new entry or with it complete.
WXRCR_UNIT("wxrcrs1");

uint32_t CRF1_Subcommand(uint32_t manager, CRF1_handler_t handler, void *context, const char *name,
                         uint64_t name_length, const char *description,
                         uint64_t description_length) {
    WXRRA_TRACE(trace, "CRF1_Subcommand", RAS1_PUBLIC);
    WXRCR_cvt_t *cvt = WXRCR_Locate("wxrcrs1", __LINE__);
    void *object = nullptr;
    if (!WXRCR_Ready(cvt) || RES1_Use(manager, cvt->manager_type, &object) != STC1_Success)
        return trace.exit(CRF1_BadManager);
    auto *m = static_cast<WXRCR_mcb_t *>(object);
    if (name == nullptr) name = "";
    if (name_length == 0) name_length = std::strlen(name);
    if (description == nullptr) description = "";
    if (description_length == 0) description_length = std::strlen(description);

    uint32_t result = CRF1_Success;
    {
        WXRSS_LockGuard guard(cvt->registry_lock);
        // CRF1_Execute looks at subcommands only when the command has no handler, so one added
        // here could never run.
        if (m->handler != nullptr) {
            result = CRF1_HasHandler;
        } else {
            // Names clash only at equal length, letter case ignored: "Stop" clashes with "stop",
            // "sto" does not.
            for (WXRCR_subcommand_t *s = m->subcommands; s != nullptr; s = s->next)
                if (s->name_length == name_length && WXRCR_SameName(s->name, name, name_length))
                    result = CRF1_Duplicate;
        }
        WXRCR_subcommand_t *s = nullptr;
        if (result == CRF1_Success) {
            // The limits keep the size sum from wrapping round; a longer text leaves `s` null and
            // ends as CRF1_NoStorage.
            if (name_length <= UINT64_MAX / 4 && description_length <= UINT64_MAX / 4)
                s = static_cast<WXRCR_subcommand_t *>(
                    std::malloc(sizeof(WXRCR_subcommand_t) + name_length + description_length + 2));
            if (s == nullptr) result = CRF1_NoStorage;
        }
        if (s != nullptr) {
            s->handler = handler;
            s->context = context;
            s->name_length = name_length;
            s->description_length = description_length;
            s->name = reinterpret_cast<char *>(s + 1);
            // For the name "stop" the description starts 5 bytes after it, past the NUL; the 2
            // extra bytes allocated hold both NULs.
            s->description = s->name + name_length + 1;
            if (name_length != 0) std::memcpy(s->name, name, name_length);
            s->name[name_length] = '\0';
            if (description_length != 0)
                std::memcpy(s->description, description, description_length);
            s->description[description_length] = '\0';
            s->next = m->subcommands;
            m->subcommands = s;
        }
    }
    // Dropped only after registry_lock is released, because the last use may run
    // WXRCR_ManagerDestructor, which takes that lock.
    RES1_Drop(manager);
    return trace.exit(result);
}
