// SPDX-License-Identifier: Apache-2.0
// BSS1_GetEnv: a lookup with a default, and its trace point.
#include "env/internal.h"
#include "ras/trace.h"

#include <cctype>
#include <cstring>

RAS1_UNIT("wxrssge", "1.1", "BSS1", RAS1_LIBRARY, vzbld00);

// Slides each mark along the name, so a mark counts at any position: DB_PASSWORD_FILE is hidden,
// and so is KEYBOARD.
bool WXRSS_LooksSecret(const char *name, uint64_t n) {
    static constexpr const char *marks[] = {"PASSWORD", "PASSWD",     "SECRET",
                                            "TOKEN",    "CREDENTIAL", "KEY"};
    for (const char *mark : marks) {
        // The bound i + m <= n keeps the comparison inside the name; for a two-character name and
        // KEY, 0 + 3 exceeds 2 and nothing is compared.
        const size_t m = std::strlen(mark);
        for (size_t i = 0; i + m <= n; ++i)
            if (BSS1_Match(name + i, mark, static_cast<uint32_t>(m)) == 0) return true;
    }
    return false;
}

// Hands back the located pointer or the caller's own default pointer, without copying. A variable
// that exists but is empty still wins over the default.
const char *BSS1_GetEnv(const char *name, const char *default_value) {
    WXRRA_TRACE(trace, "BSS1_GetEnv", RAS1_PUBLIC);
    const char *value = BSS1_LocateEnv(name);
    const char *result = value != nullptr ? value : default_value;
    // With tracing off the name is not scanned for marks; a null name gets its result here, before
    // std::strlen would read it.
    if (trace.flags() == 0 || name == nullptr) return result;
    const bool hidden = WXRSS_LooksSecret(name, std::strlen(name));
    if (value != nullptr) {
        if (trace.on(RAS1_ANY)) {
            if (hidden)
                RAS1_Printf(&trace.entry, __LINE__, "%s=<hidden>\n", name);
            else
                RAS1_Printf(&trace.entry, __LINE__, "%s=\"%s\"\n", name, value);
        }
    } else if (default_value != nullptr) {
        if (trace.on(RAS1_DETAIL)) {
            if (hidden)
                RAS1_Printf(&trace.entry, __LINE__, "%s=<hidden> (default)\n", name);
            else
                RAS1_Printf(&trace.entry, __LINE__, "%s=\"%s\" (default)\n", name, default_value);
        }
    } else if (trace.on(RAS1_DETAIL | RAS1_STATE)) {
        // Neither a value nor a default exists, so there is nothing to hide and the name's marks
        // are not consulted.
        RAS1_Printf(&trace.entry, __LINE__, "%s=\"\"\n", name);
    }
    return result;
}
