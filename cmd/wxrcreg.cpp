// SPDX-License-Identifier: Apache-2.0
// Registration of a command: the manager is made complete, its resource
// included, before the manager list shows it, so that no line can find a
// manager whose handle does not exist yet, or one that is taken back.
#include "cmd/registry.h"
#include "ras/trace.h"
#include "runtime/internal.h"

#include "res1.h"

#include <cstdlib>
#include <cstring>

WXRCR_UNIT("wxrcreg");

namespace {

// Lock held.
bool registered(WXRCR_cvt_t *cvt, const char *name, uint64_t length) {
    bool found = false;
    WXRSS_RingForEach<WXRCR_mcb_t>(&cvt->managers, [&](WXRCR_mcb_t *m) {
        if (m->name_length == length && WXRCR_SameName(m->name, name, length)) found = true;
    });
    return found;
}

} // namespace

uint32_t WXRCR_Register(WXRCR_cvt_t *cvt, uint32_t *manager, CRF1_handler_t handler, void *context,
                        const char *name, uint64_t name_length, const char *description,
                        uint64_t description_length) {
    WXRRA_TRACE(trace, "WXRCR_Register", RAS1_RESTRICTED);
    {
        WXRSS_LockGuard guard(cvt->registry_lock);
        if (registered(cvt, name, name_length)) return trace.exit(CRF1_Duplicate);
    }
    if (name_length > UINT64_MAX / 4 || description_length > UINT64_MAX / 4)
        return trace.exit(CRF1_NoStorage);
    auto *m = static_cast<WXRCR_mcb_t *>(
        std::malloc(sizeof(WXRCR_mcb_t) + name_length + description_length + 2));
    if (m == nullptr) return trace.exit(CRF1_NoStorage);
    WXRSS_RingInit(&m->link);
    m->handler = handler;
    m->context = context;
    m->handle = 0;
    m->name_length = name_length;
    m->description_length = description_length;
    m->name = reinterpret_cast<char *>(m + 1);
    m->description = m->name + name_length + 1;
    if (name_length != 0) std::memcpy(m->name, name, name_length);
    m->name[name_length] = '\0';
    if (description_length != 0) std::memcpy(m->description, description, description_length);
    m->description[description_length] = '\0';
    m->subcommands = nullptr;

    if (manager != nullptr && RES1_Create(&m->handle, cvt->manager_type, 0, m) != STC1_Success) {
        std::free(m);
        return trace.exit(CRF1_ResourceFailed);
    }
    bool duplicate;
    {
        WXRSS_LockGuard guard(cvt->registry_lock);
        // Another thread may have registered the name meanwhile.
        duplicate = registered(cvt, name, name_length);
        if (!duplicate) WXRSS_RingInsertBefore(&cvt->managers, &m->link);
    }
    if (duplicate) {
        if (m->handle == 0) {
            std::free(m);
        } else {
            RES1_Destroy(m->handle);
            RES1_Drop(m->handle);
        }
        return trace.exit(CRF1_Duplicate);
    }
    if (manager != nullptr) {
        *manager = m->handle;
        RES1_Drop(m->handle);
    }
    return trace.exit(CRF1_Success);
}
