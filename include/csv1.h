/* SPDX-License-Identifier: Apache-2.0 */
/*
 * csv1.h - modules: shared objects loaded at run time by a short name.
 *
 * A program loads its probes and plug-ins as modules. CSV1_Load finds a
 * module by name along a search path and loads it with immediate binding,
 * calls its initialisation entry `wxrcs99` (a function of no arguments, if it
 * exports one) once, right after it is first loaded, and hands back a module
 * handle. CSV1_Entry looks an entry point up by name; CSV1_Unload gives the
 * load back, and the module is unloaded when the last load is given back:
 *
 *     uint32_t module;
 *     void *entry;
 *     if (CSV1_Load(&module, "probe") == STC1_Success) {
 *         if (CSV1_Entry(module, "probe_start", &entry) == STC1_Success)
 *             ((void (*)(void))entry)();
 *         CSV1_Unload(module);
 *     }
 *
 * The file tried for a name is each directory of the search path, then the
 * prefix, the name and the suffix; last comes the bare file name, which the
 * platform loader looks for along its own path. The directories are those of
 * CSV1_PATH, else of LD_LIBRARY_PATH, separated by ':'; the prefix and suffix
 * are CSV1_MODULEPREFIX and CSV1_MODULESUFFIX (empty by default). All are
 * read once, at the first call. A name may carry the prefix and the suffix
 * already ("libprobe.so" with prefix "lib" and suffix ".so" is the module
 * "probe"), and a directory part ("/opt/probes/probe"), in which case only
 * that directory is tried. A later load of the same name, or of the module's
 * short name, takes one more load of the module already there.
 *
 * Modules linked into the program announce themselves and their entries with
 * CSV1_Identify, and are then found the same way; they are never unloaded.
 *
 * A module handle is a resource handle (res1.h), checked at every use. Each
 * operation returns a status (stc1.h) and may be called from any thread, also
 * from a module's constructor or initialisation entry. A load that finds the
 * module being loaded or unloaded by another thread waits until that is done.
 * The management command `csv1` loads, links, unloads and lists modules.
 */
#ifndef CSV1_H
#define CSV1_H

#include "wxrdefs.h"
#include "stc1.h"

WXR_BEGIN_DECLS

/* One announced entry point: its name and address. */
typedef struct CSV1_entry {
    const char *name; /* NULL: the empty name */
    void *address;
} CSV1_entry_t;

/* A module that is part of the program, as CSV1_Identify announces it. */
typedef struct CSV1_module {
    void *reserved[2];           /* not read */
    const char *name;            /* the module's name, as CSV1_Load is given it */
    const CSV1_entry_t *entries; /* `count` entries */
    int32_t count;
} CSV1_module_t;

/* Loads the module `name`, or takes one more load of it, and stores its
   handle. STC1_Success; STC1_NotThere when the name is empty or ends in '/';
   STC1_BadArgument for a NULL argument or when no memory could be had;
   STC1_Shortage when no resource could be made; STC1_BadObject when no file
   could be loaded (the platform loader's reason goes to the trace under ERROR
   and DETAIL); STC1_BusyObject when the module is being loaded or unloaded by
   a thread that is itself waiting for this one (a load from a module's
   constructor or destructor never waits). Nothing is stored on failure. */
WXR_API uint32_t CSV1_Load(uint32_t *handle, const char *name);

/* Gives back one load; the module is unloaded with the last. A module
   announced by CSV1_Identify stays. STC1_Success; STC1_ProtocolError for a
   handle that is not a valid module handle. */
WXR_API uint32_t CSV1_Unload(uint32_t handle);

/* Stores the address of the entry `name` (NULL: the empty name) into *address
   unless `address` is NULL: an announced entry, else the module file's symbol.
   STC1_Success; STC1_Duplicate when neither has the name; STC1_NotThere when
   the name was not announced and the module has no file (CSV1_Identify);
   STC1_ProtocolError for an invalid handle. *address is NULL on failure. The
   address is good while the caller holds its load. */
WXR_API uint32_t CSV1_Entry(uint32_t handle, const char *name, void **address);

/* Announces a module that is part of the program, with its entries (the texts
   are copied). When a module of that name is loaded, the entries join it.
   STC1_Success; STC1_NotThere, STC1_BadArgument or STC1_Shortage as for
   CSV1_Load (STC1_BadArgument also for a NULL module or name);
   STC1_BadArgument when some entry could not be stored (the others are). */
WXR_API uint32_t CSV1_Identify(const CSV1_module_t *module);

WXR_END_DECLS

/* Layout of the records callers see. */
WXR_STATIC_ASSERT(offsetof(CSV1_entry_t, name) == 0, "CSV1_entry_t layout");
WXR_STATIC_ASSERT(offsetof(CSV1_entry_t, address) == 8, "CSV1_entry_t layout");
WXR_STATIC_ASSERT(sizeof(CSV1_entry_t) == 16, "CSV1_entry_t layout");
WXR_STATIC_ASSERT(offsetof(CSV1_module_t, reserved) == 0, "CSV1_module_t layout");
WXR_STATIC_ASSERT(offsetof(CSV1_module_t, name) == 16, "CSV1_module_t layout");
WXR_STATIC_ASSERT(offsetof(CSV1_module_t, entries) == 24, "CSV1_module_t layout");
WXR_STATIC_ASSERT(offsetof(CSV1_module_t, count) == 32, "CSV1_module_t layout");
WXR_STATIC_ASSERT(sizeof(CSV1_module_t) == 40, "CSV1_module_t layout");

#endif /* CSV1_H */
