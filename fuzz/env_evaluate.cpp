// SPDX-License-Identifier: Apache-2.0
// Evaluates fuzzer-made texts against a fixed set of variables, references
// to each other, to themselves and to system information among them.
#include "bss1.h"
#include "env/internal.h"
#include "runtime/internal.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("fuzz", __LINE__);
    static bool ready = false;
    if (!ready) {
        ready = true;
        const char *lines[] = {"WXR_VARPREFIX=&",
                               "A=x",
                               "B=&A&A",
                               "C=&(B)-&D.",
                               "D=&C",
                               "E=&",
                               "F=&(",
                               "G=&(A!",
                               "H=&SYSPGM&(SYSPID)",
                               "I=&H&H&H&H&H&H&H",
                               "J=&I&I&I&I&I&I",
                               "K=&J&J&J&J&J&J&J&J"};
        WXRSS_LockGuard guard(cvt->store_lock);
        for (const char *line : lines)
            WXRSS_VarLoad(cvt, line, WXRSS_load::line);
    }
    WXRSS_LockGuard guard(cvt->store_lock);
    char *result = WXRSS_EvaluateString(cvt, reinterpret_cast<const char *>(data), size);
    // References add at most the bound (and a marker); the text itself is
    // never cut, so a text without the reference character comes back whole.
    if (result != nullptr && std::strlen(result) > size + WXRSS_EVAL_EXPANSION_LIMIT + 64)
        std::abort();
    if (std::memchr(data, '&', size) == nullptr && std::memchr(data, '\0', size) == nullptr &&
        (result == nullptr ? size != 0
                           : std::memcmp(result, data, size) != 0 || result[size] != '\0'))
        std::abort();
    std::free(result);
    return 0;
}
