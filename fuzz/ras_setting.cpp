// SPDX-License-Identifier: Apache-2.0
// Applies fuzzer-made settings (classes, groups, filters, odd identifiers)
// with RAS1_InterpretString, then runs a few trace points whose records go
// to a file that discards them. Checks that the filter ring stays ordered by
// weight with odd, distinct identifiers, that every trace point's flags are
// 0 or carry ANY, and that the name of the default class is itself a
// setting that gives the same class back.
#include "ras1.h"
#include "ras/internal.h"

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

uint32_t init = 1;
RAS1_unit_t units[] = {
    {RAS1_UNIT_VERSION, RAS1_LIBRARY, "wxrssge", 7, "Jan  1 2000", 11, "00:00:00", 8, "1.1", 3,
     "BSS1", 4, 0, 0, nullptr},
    {RAS1_UNIT_VERSION, RAS1_KERNEL | RAS1_FILE, "Dir/WXRCS1L", 11, "Jan  1 2000", 11, "00:00:00",
     8, "1.1.5", 5, "*", 1, 0, 0, nullptr},
    {RAS1_UNIT_VERSION, 0, "x", 1, "Jan  1 2000", 11, "00:00:00", 8, "2", 1, "SIG1", 4, 0, 0,
     nullptr},
};
RAS1_entry_t points[] = {
    {&units[0], "BSS1_GetEnv", 11, 39, &init, RAS1_PUBLIC, 0, 0, {}},
    {&units[1], "CSV1_Load", 9, 120, &init, RAS1_RESTRICTED, 0, 0, {}},
    {&units[2], "Fn1", 3, 7, &init, RAS1_PRIVATE, 0, 0, {}},
    {&units[2], "fn", 2, 70000, &init, 0, 0, 0, {}},
};

void reset(WXRRA_cvt_t *cvt) {
    RAS1_SetClass(nullptr, 0);
    for (;;) {
        uint32_t id;
        {
            WXRSS_LockGuard guard(cvt->lock);
            if (WXRSS_RingEmpty(&cvt->filters)) return;
            id = WXRSS_RingOwner<WXRRA_fdb_t>(cvt->filters.next)->identifier;
        }
        check(RAS1_DestroyFilter(id) == STC1_Success);
    }
}

void check_filters(WXRRA_cvt_t *cvt) {
    WXRSS_LockGuard guard(cvt->lock);
    uint64_t weight = UINT64_MAX;
    std::set<uint32_t> ids;
    WXRSS_RingForEach<WXRRA_fdb_t>(&cvt->filters, [&](WXRRA_fdb_t *f) {
        check(f->active_weight <= weight);
        weight = f->active_weight;
        check(f->identifier % 2 == 1);
        check(ids.insert(f->identifier).second);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("fuzz", __LINE__);
    static int sink = [] {
        const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        WXRSS_LockGuard guard(WXRRA_Resolve("fuzz", __LINE__)->log_lock);
        std::atomic_ref(WXRRA_Resolve("fuzz", __LINE__)->output_fd)
            .store(fd, std::memory_order_release);
        return fd;
    }();
    (void)sink;
    reset(cvt);

    const uint32_t status = RAS1_InterpretString(reinterpret_cast<const char *>(data), size);
    check(status == STC1_Success || status == STC1_BadArgument || status == STC1_SystemError ||
          status == STC1_Shortage);
    check_filters(cvt);

    for (RAS1_entry_t &p : points) {
        const uint32_t flags = RAS1_FLAGS(p);
        check(flags == 0 || (flags & RAS1_ANY) != 0);
        check(RAS1_FLAGS(p) == flags); // cached until the next change
        if (flags & RAS1_FLOW) RAS1_Event(&p, 1, RAS1_EV_ENTRY);
        if (flags & RAS1_DETAIL) RAS1_Printf(&p, 2, "%.*s\n", static_cast<int64_t>(size), data);
        if (flags & RAS1_FLOW) RAS1_Event(&p, 3, RAS1_EV_EXIT_VALUE, flags);
    }

    // The default class's name is a setting that gives the class back.
    uint32_t cls = 0;
    RAS1_QueryClass(&cls);
    char names[256];
    uint32_t length = sizeof names;
    check(RAS1_QueryClassName(cls, names, &length) == STC1_Success);
    check(std::strlen(names) == length);
    uint32_t value = 0;
    check(RAS1_QueryClassValue(&value, names, length) == 0);
    check(value == cls);
    if (cls != 0) {
        reset(cvt);
        check(RAS1_InterpretString(names, length) == STC1_Success);
        uint32_t again = 0;
        RAS1_QueryClass(&again);
        check(again == cls);
    }
    return 0;
}
