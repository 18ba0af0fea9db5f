/* SPDX-License-Identifier: Apache-2.0 */
/* A caller written in C: it announces a module of its own and finds its
   entries through the module loader. */
#include "csv1.h"

#include "c_unit.h"

static int answer(void) {
    return 42;
}

/* Function pointers go into the entry table by way of an integer, as C99
   allows for the platforms the library runs on. */
int32_t csv_c_unit_run(void) {
    CSV1_entry_t entries[1];
    CSV1_module_t module = {{NULL, NULL}, "c_unit", NULL, 1};
    uint32_t handle = 0;
    void *entry = NULL;
    int (*found)(void) = NULL;
    entries[0].name = "answer";
    entries[0].address = (void *)(uintptr_t)answer;
    module.entries = entries;
    if (CSV1_Identify(&module) != STC1_Success) return -1;
    if (CSV1_Load(&handle, "c_unit") != STC1_Success) return -2;
    if (CSV1_Entry(handle, "answer", &entry) != STC1_Success) return -3;
    found = (int (*)(void))(uintptr_t)entry;
    if (CSV1_Unload(handle) != STC1_Success) return -4;
    return found();
}
