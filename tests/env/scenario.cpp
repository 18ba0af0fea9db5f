// SPDX-License-Identifier: Apache-2.0
// A program whose whole life is one start-up of the basic services: it builds
// the state in its own process, with the environment, working directory and
// file name its driver chose, and prints what it is asked for, one line each:
//   @count           entries in the store right after start-up
//   @ignore          whether host values are ignored
//   @info:NAME       the system information item of that reference name
//   @set:NAME=value  BSS1_SetEnv, printing its result
//   @fail:N          runs the next request with this thread's allocation N
//                    from now failing, then prints whether it failed
//   @check:NAME      whether NAME's value is what its text evaluates to now
//                    ("ok"), or a damaged value kept from an earlier reading
//   NAME             the value of NAME (BSS1_LocateEnv), or (null)
// Its main is exported, as the loader must see it to name the executable.
#include "bss1.h"
#include "env/internal.h"
#include "failalloc.h"
#include "runtime/internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

WXRSS_cvt_t *cvt() {
    return WXRSS_LocateCVT("scenario", __LINE__);
}

const char *text_of(const char *value) {
    return value != nullptr ? value : "(null)";
}

// The value served now, against a fresh evaluation of the entry's text.
void check(const char *name) {
    const char *served = BSS1_LocateEnv(name);
    WXRSS_cvt_t *c = cvt();
    WXRSS_LockGuard guard(c->store_lock);
    const WXRSS_var_t *e = WXRSS_VarFind(c, name, 0, nullptr, WXRSS_find::only);
    std::string expected = "(null)";
    if (e != nullptr && e->text != nullptr) {
        bool short_of_memory = false;
        char *fresh = WXRSS_EvaluateString(c, e->text, e->text_length, &short_of_memory);
        expected = short_of_memory ? "(short)" : fresh != nullptr ? fresh : "";
        std::free(fresh);
    }
    if (expected == text_of(served))
        std::printf("@check:%s=ok\n", name);
    else
        std::printf("@check:%s=damaged \"%s\", now \"%s\"\n", name, text_of(served),
                    expected.c_str());
}

void run(const char *arg) {
    if (std::strcmp(arg, "@count") == 0) {
        std::printf("@count=%u\n", cvt()->entry_count);
    } else if (std::strcmp(arg, "@ignore") == 0) {
        std::printf("@ignore=%d\n", cvt()->ignore_host);
    } else if (std::strncmp(arg, "@info:", 6) == 0) {
        char buffer[4096];
        const int32_t key = WXRSS_InfoKey(arg + 6, std::strlen(arg + 6));
        const uint64_t n = BSS1_Info(static_cast<uint32_t>(key), buffer, sizeof buffer);
        std::printf("%s=%.*s\n", arg, static_cast<int>(n), buffer);
    } else if (std::strncmp(arg, "@set:", 5) == 0) {
        const char *eq = std::strchr(arg + 5, '=');
        if (eq == nullptr) std::exit(2);
        std::printf("%s=%d\n", arg,
                    BSS1_SetEnv(arg + 5, static_cast<uint64_t>(eq - arg - 5), eq + 1, UINT64_MAX));
    } else if (std::strncmp(arg, "@check:", 7) == 0) {
        check(arg + 7);
    } else {
        const char *value = BSS1_LocateEnv(arg);
        std::printf("%s=%s\n", arg, text_of(value));
    }
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "@fail:", 6) == 0 && i + 1 < argc) {
            // Nothing is printed while the failure is armed: the value is
            // kept, and printed after.
            wxr_test::FailAllocation(std::atoll(argv[i] + 6));
            const char *value = BSS1_LocateEnv(argv[++i]);
            const bool failed = wxr_test::Disarm();
            std::printf("@failed=%d\n%s=%s\n", failed ? 1 : 0, argv[i], text_of(value));
            continue;
        }
        run(argv[i]);
    }
    return 0;
}
