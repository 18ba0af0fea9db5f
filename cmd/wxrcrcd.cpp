// SPDX-License-Identifier: Apache-2.0
// The consoles' resource destructor.
#include "cmd/registry.h"
#include "ras/trace.h"
#include "runtime/list.h"

#include <cstdlib>

WXRCR_UNIT("wxrcrcd");

void WXRCR_ConsoleDestructor(void *console) {
    WXRRA_TRACE(trace, "WXRCR_ConsoleDestructor", RAS1_RESTRICTED);
    auto *c = static_cast<WXRCR_ccb_t *>(console);
    // Ending the stream writes its last output into the queue first.
    if (c->format != nullptr) BSS1_EndFormat(c->format);
    WXRSS_FreeList(c->fetch_chain);
    if (WXRCR_output_t *last = c->write_ring) {
        WXRCR_output_t *first = last->next;
        last->next = nullptr;
        WXRSS_FreeList(first);
    }
    BSS1_DestroyLock(&c->console_lock);
    BSS1_DestroyLock(&c->execute_lock);
    std::free(c);
}
