// SPDX-License-Identifier: Apache-2.0
// WXRCS_FindEntry: a symbol of a module's library.
#include "csv/internal.h"

#include <dlfcn.h>

uint32_t WXRCS_FindEntry(WXRCS_mcb_t *mcb, const char *name, void **address) {
    // Never the global lookup of a null handle: a block without a library
    // has no symbols.
    *address = mcb->library != nullptr ? dlsym(mcb->library, name) : nullptr;
    return *address != nullptr ? STC1_Success : STC1_Duplicate;
}
