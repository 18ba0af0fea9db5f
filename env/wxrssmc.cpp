// SPDX-License-Identifier: Apache-2.0
// The bss1 management command: its registration, queued by the start-up of
// the basic services. Its subcommands are in wxrssmh.
#include "env/internal.h"

#include "crf1.h"

void WXRSS_RegisterCommand(void *cvt) {
    uint32_t manager = 0;
    if (CRF1_Register(&manager, nullptr, cvt, "bss1", 0, "Manage BSS1 (Basic System Services)",
                      0) == CRF1_Success)
        WXRSS_RegisterSubcommands(manager);
}
