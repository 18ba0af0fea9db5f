/* SPDX-License-Identifier: Apache-2.0 */
/* A module that uses the module loader from its constructor, its
   initialisation entry and its destructor, while it is itself being loaded or
   unloaded: it announces an entry of its own, loads another module, tries to
   load itself (refused while it is being opened), and in its initialisation
   entry loads itself and finds its announced entry. */
#include "csv1.h"
#include "events.h"

static uint32_t probe;

static int ctor_entry(void) {
    return 7;
}

static void report(uint32_t status, const char *success, const char *failure) {
    csv_test_event(status == STC1_Success ? success : failure);
}

__attribute__((constructor)) static void ctor_constructor(void) {
    static CSV1_entry_t entries[1];
    static CSV1_module_t self;
    uint32_t handle = 0;
    entries[0].name = "ctor_entry";
    entries[0].address = (void *)ctor_entry;
    self.name = "csvtm_ctor";
    self.entries = entries;
    self.count = 1;
    report(CSV1_Identify(&self), "ctor identified", "ctor identify failed");
    csv_test_event(CSV1_Load(&handle, "csvtm_ctor") == STC1_BusyObject ? "ctor self refused"
                                                                       : "ctor self not refused");
    report(CSV1_Load(&probe, "csvtm_probe"), "ctor loaded probe", "ctor probe failed");
}

__attribute__((destructor)) static void ctor_destructor(void) {
    report(CSV1_Unload(probe), "ctor unloaded probe", "ctor probe unload failed");
}

void wxrcs99(void) {
    uint32_t self = 0;
    void *entry = 0;
    if (CSV1_Load(&self, "csvtm_ctor") != STC1_Success) {
        csv_test_event("ctor wxrcs99 load failed");
        return;
    }
    if (CSV1_Entry(self, "ctor_entry", &entry) == STC1_Success && ((int (*)(void))entry)() == 7)
        csv_test_event("ctor wxrcs99 found its entry");
    report(CSV1_Unload(self), "ctor wxrcs99 unloaded itself", "ctor wxrcs99 unload failed");
}
