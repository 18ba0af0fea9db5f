/* SPDX-License-Identifier: Apache-2.0 */
/*
 * ras1.h - trace points and the service log.
 *
 * Every instrumented function owns a static trace point: an entry record that
 * names the function and points at the unit record of its source unit. At
 * each call the function asks its trace point which trace classes are active
 * for it (RAS1_FLAGS below). The answer is cached in the entry record and
 * recomputed by RAS1_Sync only when the process-wide synchronisation counter
 * has moved since, so an inactive trace point costs a comparison and a bit
 * test. Active trace points write records to the service log: entry and exit
 * events under RAS1_FLOW (RAS1_Event), messages under the class each belongs
 * to (RAS1_Printf) and memory dumps (RAS1_Dump). A record is one or more lines
 * headed by its time, sequence number, thread, unit, line and function.
 *
 * Which classes a trace point gets comes from the default class and from
 * filters that select units, functions, levels and components; both are set
 * by text settings (RAS1_InterpretString, the WXR_RAS1 environment variable,
 * the ras1 management command) or directly (RAS1_SetClass, RAS1_NewFilter ...).
 *
 * Records go to standard output until a log setting names a set of
 * files: the configuration variable WXR_RAS1_LOG (for example
 * "/var/log/agent-.log count=5 limit=8 inventory=/var/log/agent.inv
 * maxfiles=32"), or its default, made at start-up from the product's home
 * directory and process name or from the target after a '>' in WXR_RAS1. The
 * set rotates when a file reaches its limit, and its inventory lists the
 * newest files and removes older ones. A call that writes a record returns
 * once the record is on its file.
 *
 * A unit declares its record once, and each function its entry:
 *
 *     RAS1_UNIT("mymodule", "1.0", "MYCO", RAS1_APPLICATION, NULL);
 *
 *     int32_t my_work(int32_t x) {
 *         RAS1_ENTRY(trace, "my_work", RAS1_PUBLIC);
 *         uint32_t flags = RAS1_FLAGS(trace);
 *         if (flags & RAS1_FLOW) RAS1_Event(&trace, __LINE__, RAS1_EV_ENTRY);
 *         if (flags & RAS1_DETAIL) RAS1_Printf(&trace, __LINE__, "x=%d\n", x);
 *         ...
 *         if (flags & RAS1_FLOW) RAS1_Event(&trace, __LINE__, RAS1_EV_EXIT_VALUE, result);
 *         return result;
 *     }
 *
 * The records' field order and widths are part of the interface: callers
 * compile them into their own units. Once a trace point has been used, its
 * records are registered for the life of the process, so they must live as
 * long (static records do).
 *
 * Statuses are those of stc1.h. Everything here may be called from any
 * thread. The functions that the trace state's construction itself calls
 * (the environment lookup BSS1_LocateEnv, the scanner and argument lists, the
 * tree, the configuration registry) must not carry trace points: the first
 * trace point of a process would find the state under construction.
 */
#ifndef RAS1_H
#define RAS1_H

#include <stdarg.h>

#include "wxrdefs.h"
#include "bss1.h"
#include "stc1.h"

WXR_BEGIN_DECLS

/* ------------------------------------------------------------------------ */
/* Trace classes                                                            */
/* ------------------------------------------------------------------------ */

/* One 32-bit mask expresses a message's class (trace types), an entry's kind
   and a unit's kind. */
#define RAS1_DETAIL 0x00000001u
#define RAS1_METRICS 0x00000002u
#define RAS1_OUTPUT 0x00000004u
#define RAS1_INPUT 0x00000008u
#define RAS1_STATE 0x00000010u
#define RAS1_TIME 0x00000020u
#define RAS1_FLOW 0x00000040u
#define RAS1_ERROR 0x00000080u
/* In a class setting: any common bit is enough for a trace point to get the
   class. In a trace point's flags: some setting applies to it at all. */
#define RAS1_ANY 0x00000100u
#define RAS1_PUBLIC 0x00000200u     /* entry kind: an exported function */
#define RAS1_RESTRICTED 0x00000400u /* entry kind: shared inside its library */
#define RAS1_PRIVATE 0x00000800u    /* entry kind: a function of one unit */
#define RAS1_MINOR 0x00001000u      /* entry kind: a minor function */
#define RAS1_MANAGER 0x00002000u
#define RAS1_AGENT 0x00004000u
#define RAS1_PROBE 0x00008000u
#define RAS1_TOOLKIT 0x00010000u
#define RAS1_STORAGE 0x00020000u
#define RAS1_VIEW 0x00040000u
#define RAS1_WINDOW 0x00080000u
#define RAS1_THREAD 0x00100000u
#define RAS1_FILE 0x00200000u
#define RAS1_OBJECT 0x00400000u
#define RAS1_NETWORK 0x00800000u
#define RAS1_SERVER 0x01000000u
#define RAS1_CLIENT 0x02000000u
#define RAS1_PRESENTATION 0x04000000u
#define RAS1_DATABASE 0x08000000u
#define RAS1_KERNEL 0x10000000u
#define RAS1_LIBRARY 0x20000000u
#define RAS1_SUBSYSTEM 0x40000000u
#define RAS1_APPLICATION 0x80000000u

/* The three ranges of the mask, and every bit. */
#define RAS1_EVERYTRACE 0x000000FFu /* trace types */
#define RAS1_EVERYENTRY 0x00001E00u /* entry kinds */
#define RAS1_EVERYUNIT 0xFFFFE000u  /* unit kinds */
#define RAS1_ALL 0xFFFFFFFFu

/* ------------------------------------------------------------------------ */
/* Trace records                                                            */
/* ------------------------------------------------------------------------ */

/* Stores the address of a link unit's build information record. */
typedef void (*RAS1_build_hook_t)(const BSS1_build_info_t **record);

/* The unit record: one per instrumented source unit, static and writable,
   named RAS1__CUB_ (RAS1_UNIT declares it). Texts are counted, not
   terminated; the library reads the lengths' low 32 bits as signed values.
   When the unit is registered the library points the file name at its own
   copy, stripped of directories and trailing blanks and in lower case. */
typedef struct RAS1_unit {
    int32_t version;       /* RAS1_UNIT_VERSION; 180 or more: build_hook is present */
    uint32_t kind;         /* unit-kind bits (RAS1_EVERYUNIT), or 0 */
    const char *file_name; /* the unit's name as records show it */
    uint64_t file_name_length;
    const char *date; /* build date, "Mar  9 2007" */
    uint64_t date_length;
    const char *time; /* build time, "18:05:40" */
    uint64_t time_length;
    const char *level; /* the unit's version, "1.1" */
    uint64_t level_length;
    const char *component; /* the component's name, "BSS1" or "*" */
    uint64_t component_length;
    uint64_t registered;          /* 0 in the image; 1 once registered by the library */
    uint64_t reserved;            /* 0 */
    RAS1_build_hook_t build_hook; /* the link unit's build information, or NULL */
} RAS1_unit_t;

#define RAS1_UNIT_VERSION 400

/* The entry record: one per instrumented function, static and writable
   (RAS1_ENTRY declares it). In the image `sync` points at the unit's init
   word RAS1__INIT_ (value 1) and `local_sync` is 0, so the first call
   synchronises; from then on `sync` points at the synchronisation counter.
   The library writes `sync`, `flags` and `local_sync` atomically. */
typedef struct RAS1_entry {
    RAS1_unit_t *unit;
    const char *name; /* the function's name */
    int32_t name_length;
    int32_t line;        /* the line of the function's definition */
    uint32_t *sync;      /* the unit's init word, then the counter */
    uint32_t kind;       /* one entry-kind bit (RAS1_PUBLIC ...), or 0 */
    uint32_t flags;      /* the classes cached by the last RAS1_Sync */
    uint32_t local_sync; /* the counter value `flags` were computed for */
    void *reserved[2];
} RAS1_entry_t;

/* Events of RAS1_Event. */
enum {
    RAS1_EV_ENTRY = 0,      /* "Entry" */
    RAS1_EV_EXIT_VALUE = 1, /* "Exit: 0x%X", one further uint32_t argument */
    RAS1_EV_EXIT = 2,       /* "Exit" */
    RAS1_EV_COMPILED = 3,   /* date, time, level length (int64_t), level, component */
    RAS1_EV_CLASSES = 4,    /* two int64_t lengths and the class names */
    RAS1_EV_SUSPEND = 5,    /* suspend tracing (counted) */
    RAS1_EV_RESUME = 6      /* end one suspension */
};

/* Returns the entry's active classes: the cached flags when the counter has
   not moved, else registers the entry and its unit if needed, recomputes the
   flags from the filters and the default class and caches them. Non-zero
   flags always carry RAS1_ANY. Callers use RAS1_FLAGS. */
WXR_API uint32_t RAS1_Sync(RAS1_entry_t *entry);

/* Writes the record of `event` (0 to 4) for the entry at `line`, or suspends
   (5) or resumes (6) all tracing; while suspended every trace point's flags
   are 0 and no record is written. Always STC1_Success. */
WXR_API uint32_t RAS1_Event(RAS1_entry_t *entry, uint32_t line, int32_t event, ...);

/* Writes one record with the library's format directives (bss1.h). Writes
   whatever the caller's class test let through. STC1_Success, STC1_Shortage
   (no memory: nothing written) or STC1_SystemError (tracing suspended). */
WXR_API uint32_t RAS1_Printf(RAS1_entry_t *entry, uint32_t line, const char *format, ...);

/* RAS1_Printf with an argument list. */
WXR_API uint32_t RAS1_Format(RAS1_entry_t *entry, uint32_t line, const char *format,
                             va_list arguments);

/* Writes one record: "<0x%p,0x%lX> " with the address and length, the
   formatted text when `format` is not NULL, then a hex dump of the memory.
   Results as RAS1_Printf. */
WXR_API uint32_t RAS1_Dump(RAS1_entry_t *entry, uint32_t line, const void *address, uint64_t length,
                           const char *format, ...);

/* Kept for old callers: writes nothing and returns STC1_SystemError. */
WXR_API uint32_t RAS1_Trace(uint64_t a, uint32_t b, uint32_t c, uint64_t d, uint64_t e);

/* Flags of RAS1_BeginFormat. */
enum {
    RAS1_RECORD_FORMAT = 4, /* a record of RAS1_Format, RAS1_Printf, RAS1_Event */
    RAS1_RECORD_DUMP = 8    /* a record of RAS1_Dump */
};

/* Begins a record: a format stream whose first line already holds the record
   header (and, for the first record of the process, the service log banner).
   Write the text with the bss1.h print calls and end the record with
   BSS1_EndFormat, which writes it whole. STC1_Success with *stream set;
   STC1_Shortage; STC1_SystemError while tracing is suspended. */
WXR_API uint32_t RAS1_BeginFormat(RAS1_entry_t *entry, uint32_t line, int32_t flags,
                                  BSS1_format_t **stream);

/* ------------------------------------------------------------------------ */
/* Class settings and filters                                               */
/* ------------------------------------------------------------------------ */

/* Applies a setting such as "ERROR (unit=wxrss FLOW) (entry=CSV1_ level=1.1
   ALL)": words at the top level set the default class, each parenthesised
   group gives its class to the trace points its unit=, entry=, comp= and
   level= specifications select (a group of ANY alone removes that filter).
   Unknown words are skipped. STC1_Success; STC1_Shortage; STC1_BadArgument
   for malformed text (what came before the error stays applied);
   STC1_SystemError when no argument list can be built. */
WXR_API uint32_t RAS1_InterpretString(const char *text, uint64_t length);

/* Sets the default class; the old one goes to *previous unless NULL. A value
   lacking a whole range gets all of that range's bits: STC1_Warning then,
   else STC1_Success. */
WXR_API uint32_t RAS1_SetClass(uint32_t *previous, uint32_t trace_class);

/* Stores the default class. STC1_Success. */
WXR_API uint32_t RAS1_QueryClass(uint32_t *trace_class);

/* Writes the class names of `mask` (groups first: 0xFFFFFFFF is "ALL") into
   `buffer`, separated by blanks and terminated; *size is the buffer's size in
   and the text's length out. STC1_Shortage when the names did not fit (what
   fits is written, terminated); a size of 0 writes nothing. */
WXR_API uint32_t RAS1_QueryClassName(uint32_t mask, char *buffer, uint32_t *size);

/* ORs the classes named by the words of `text` (separated by blanks or
   punctuation, abbreviations allowed) into *mask, which is set to 0 first.
   Returns 0, or 1 at the first word that names no class (*mask then holds
   the classes before it). */
WXR_API int32_t RAS1_QueryClassValue(uint32_t *mask, const char *text, uint32_t length);

/* Types of filter specifications. */
enum {
    RAS1_SPEC_UNIT = 0,     /* a prefix of the unit's file name */
    RAS1_SPEC_ENTRY = 1,    /* a prefix of the function's name */
    RAS1_SPEC_LEVEL = 2,    /* the unit's level, case ignored, as a prefix */
    RAS1_SPEC_COMPONENT = 3 /* the unit's component, the same way */
    /* 4 to 6 are accepted and select nothing */
};

/* One specification of a filter. The text is counted and is copied. */
typedef struct RAS1_filter_spec {
    const char *text;
    uint32_t length;
    int32_t type; /* RAS1_SPEC_... */
} RAS1_filter_spec_t;

/* Creates a filter: trace points matching every specification whose line
   lies within [lower, upper] (upper 0: no bound) get `trace_class`. The same
   specifications again update that filter (class ANY alone removes it).
   Identifiers are odd and never reused. STC1_Success; STC1_Warning when the
   class was completed; STC1_BadArgument; STC1_Shortage. */
WXR_API uint32_t RAS1_NewFilter(uint32_t *identifier, uint32_t trace_class,
                                const RAS1_filter_spec_t *specs, uint32_t count, uint64_t lower,
                                uint64_t upper);

/* Changes a filter's class; the old one goes to *previous unless NULL.
   STC1_Success or STC1_NotThere. */
WXR_API uint32_t RAS1_SetFilter(uint32_t identifier, uint32_t *previous, uint32_t trace_class);

/* Stores a filter's class. STC1_Success, STC1_NotThere, or STC1_BadArgument
   for a NULL out-pointer. */
WXR_API uint32_t RAS1_QueryFilter(uint32_t identifier, uint32_t *trace_class);

/* Suspend a filter (it keeps its identifier and applies to nothing) and
   resume it. STC1_Success; STC1_Warning when it already was; STC1_NotThere. */
WXR_API uint32_t RAS1_SuspendFilter(uint32_t identifier);
WXR_API uint32_t RAS1_ResumeFilter(uint32_t identifier);

/* Destroys a filter. STC1_Success or STC1_NotThere. */
WXR_API uint32_t RAS1_DestroyFilter(uint32_t identifier);

/* ------------------------------------------------------------------------ */
/* Stores, environment functions, exits and registered units                */
/* ------------------------------------------------------------------------ */

/* A store's output function: receives the text of a record that the log
   could not take, with the record's entry and flags; returns a status. */
typedef uint32_t (*RAS1_store_function_t)(void *argument, const char *text, uint64_t length,
                                          RAS1_entry_t *entry, int32_t flags);

/* Registers a named store (1 to 8 characters, case ignored) for records of
   `trace_class` (ANY alone: the default store). STC1_Success; STC1_Warning
   when the class was completed; STC1_BadArgument; STC1_Duplicate;
   STC1_Shortage. Stores are never removed. */
WXR_API uint32_t RAS1_RegisterStore(const char *name, uint32_t length, void *argument,
                                    RAS1_store_function_t function, uint32_t trace_class);

/* Changes a store's class (length 0: the default store's). STC1_Success,
   STC1_Warning, STC1_BadArgument or STC1_NotThere. */
WXR_API uint32_t RAS1_SetStoreClass(const char *name, uint32_t length, uint32_t trace_class);

/* Stores a store's class. STC1_Success, STC1_BadArgument or STC1_NotThere. */
WXR_API uint32_t RAS1_QueryStoreClass(const char *name, uint32_t length, uint32_t *trace_class);

/* Called while each record's header is written, after the thread number:
   what it prints to `stream` appears in every record header. */
typedef void (*RAS1_environment_function_t)(void *argument, BSS1_format_t *stream);

/* Changes of RAS1_exit_t. */
enum {
    RAS1_CHANGE_UNIT = 1,  /* a unit record has just been registered */
    RAS1_CHANGE_ENTRY = 2, /* an entry record has just been registered */
    RAS1_CHANGE_FILTER = 4 /* a filter is about to be created */
};

/* What an exit is told. */
typedef struct RAS1_notification {
    uint64_t size; /* sizeof(RAS1_notification_t): 40 */
    RAS1_unit_t *unit;
    RAS1_entry_t *entry;
    RAS1_filter_spec_t *specs; /* RAS1_CHANGE_FILTER only: the library's copy, else NULL */
    uint64_t count;
} RAS1_notification_t;

/* Called as exit(changes, &its argument word, notification) with no lock of
   the trace facility held. */
typedef void (*RAS1_exit_t)(uint32_t changes, void **argument, RAS1_notification_t *notification);

/* Register an environment function or an exit (newest first, never
   removed). STC1_Success or STC1_Shortage. */
WXR_API uint32_t RAS1_RegisterEnvironment(void *argument, RAS1_environment_function_t function);
WXR_API uint32_t RAS1_RegisterExit(void *argument, RAS1_exit_t function);

/* Chains of RAS1_EnumInfo. */
enum {
    RAS1_CHAIN_UNITS = 0,   /* RAS1_unit_t pointers */
    RAS1_CHAIN_ENTRIES = 1, /* RAS1_entry_t pointers */
    RAS1_CHAIN_BUILDS = 2   /* const BSS1_build_info_t pointers */
};

/* Copies up to *count registered objects of `chain`, newest first, from
   index *start on into `array`; *start advances and *count becomes the number
   copied. STC1_Success; STC1_NotThere past the end, STC1_BadArgument for
   another chain (*count 0 for both). */
WXR_API uint32_t RAS1_EnumInfo(int32_t chain, void **array, uint32_t *start, uint32_t *count);

WXR_END_DECLS

/* ======================================================================== */
/* Implementation details below: in-line code that callers compile.         */
/* ======================================================================== */

/* The trace-point test: an acquire load of the local sync (it orders the
   read of the flags that Sync stored before it), relaxed loads of the sync
   pointer, the word it points at and the flags. RAS1_Sync is called only
   when the counter has moved. Example: uint32_t flags = RAS1_FLAGS(trace); */
#define RAS1_FLAGS(entry) ras1_flags_inline(&(entry))

static inline uint32_t ras1_flags_inline(RAS1_entry_t *entry) {
    const uint32_t *sync = __atomic_load_n(&entry->sync, __ATOMIC_RELAXED);
    const uint32_t local = __atomic_load_n(&entry->local_sync, __ATOMIC_ACQUIRE);
    if (__builtin_expect(local == __atomic_load_n(sync, __ATOMIC_RELAXED), 1))
        return __atomic_load_n(&entry->flags, __ATOMIC_RELAXED);
    return RAS1_Sync(entry);
}

/* Declares the unit record RAS1__CUB_ and its init word RAS1__INIT_ of the
   including source unit, once, at file scope. `file`, `level` and
   `component` are string literals; `kind` unit-kind bits or 0; `hook` the
   link unit's build information function or NULL. Example:
       RAS1_UNIT("wxrssge", "1.1", "BSS1", RAS1_LIBRARY, vzbld00); */
/* clang-format off */
#define RAS1_UNIT(file, level, component, kind, hook)                                              \
    static uint32_t RAS1__INIT_ __attribute__((unused)) = 1;                                       \
    static RAS1_unit_t RAS1__CUB_ __attribute__((unused)) = {                                      \
        RAS1_UNIT_VERSION, (kind),                                                                 \
        (file), sizeof(file) - 1, __DATE__, sizeof(__DATE__) - 1, __TIME__, sizeof(__TIME__) - 1,  \
        (level), sizeof(level) - 1, (component), sizeof(component) - 1, 0, 0, (hook)}

/* Declares the static entry record `var` of a function of the unit, first in
   its body (the record's line is the line of the declaration). `name` is a
   string literal, `kind` an entry kind. Example:
       RAS1_ENTRY(trace, "BSS1_GetEnv", RAS1_PUBLIC); */
#define RAS1_ENTRY(var, name, kind)                                                                \
    static RAS1_entry_t var __attribute__((aligned(64))) = {                                       \
        &RAS1__CUB_, (name), (int32_t)(sizeof(name) - 1), __LINE__, &RAS1__INIT_, (kind), 0, 0,    \
        {0, 0}}
/* clang-format on */

/* Layout of the records callers see. */
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, version) == 0, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, kind) == 4, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, file_name) == 8, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, file_name_length) == 16, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, date) == 24, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, date_length) == 32, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, time) == 40, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, time_length) == 48, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, level) == 56, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, level_length) == 64, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, component) == 72, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, component_length) == 80, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, registered) == 88, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, reserved) == 96, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_unit_t, build_hook) == 104, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(sizeof(RAS1_unit_t) == 112, "RAS1_unit_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_entry_t, unit) == 0, "RAS1_entry_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_entry_t, name) == 8, "RAS1_entry_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_entry_t, name_length) == 16, "RAS1_entry_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_entry_t, line) == 20, "RAS1_entry_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_entry_t, sync) == 24, "RAS1_entry_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_entry_t, kind) == 32, "RAS1_entry_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_entry_t, flags) == 36, "RAS1_entry_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_entry_t, local_sync) == 40, "RAS1_entry_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_entry_t, reserved) == 48, "RAS1_entry_t layout");
WXR_STATIC_ASSERT(sizeof(RAS1_entry_t) == 64, "RAS1_entry_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_filter_spec_t, text) == 0, "RAS1_filter_spec_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_filter_spec_t, length) == 8, "RAS1_filter_spec_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_filter_spec_t, type) == 12, "RAS1_filter_spec_t layout");
WXR_STATIC_ASSERT(sizeof(RAS1_filter_spec_t) == 16, "RAS1_filter_spec_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_notification_t, unit) == 8, "RAS1_notification_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_notification_t, entry) == 16, "RAS1_notification_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_notification_t, specs) == 24, "RAS1_notification_t layout");
WXR_STATIC_ASSERT(offsetof(RAS1_notification_t, count) == 32, "RAS1_notification_t layout");
WXR_STATIC_ASSERT(sizeof(RAS1_notification_t) == 40, "RAS1_notification_t layout");

#endif /* RAS1_H */
