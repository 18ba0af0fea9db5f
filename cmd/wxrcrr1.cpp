// SPDX-License-Identifier: Apache-2.0
// CRF1_Register: a command with its own handler or with subcommands.
#include "cmd/registry.h"
#include "ras/trace.h"

#include <cstring>

// Settles the text arguments, then leaves the duplicate check, storage and listing to
// WXRCR_Register.
WXRCR_UNIT("wxrcrr1");

uint32_t CRF1_Register(uint32_t *manager, CRF1_handler_t handler, void *context, const char *name,
                       uint64_t name_length, const char *description, uint64_t description_length) {
    WXRRA_TRACE(trace, "CRF1_Register", RAS1_PUBLIC);
    WXRCR_cvt_t *cvt = WXRCR_Locate("wxrcrr1", __LINE__);
    if (!WXRCR_Ready(cvt)) return trace.exit(CRF1_NotReady);
    // Null becomes an empty string before strlen sees it. A length of 0 means NUL-terminated text;
    // another length is used as given, so "status all" with 6 registers "status".
    if (name == nullptr) name = "";
    if (name_length == 0) name_length = std::strlen(name);
    if (description == nullptr) description = "";
    if (description_length == 0) description_length = std::strlen(description);
    return trace.exit(WXRCR_Register(cvt, manager, handler, context, name, name_length, description,
                                     description_length));
}
