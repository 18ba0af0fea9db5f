/* SPDX-License-Identifier: Apache-2.0 */
/*
 * bss1.h - basic services.
 *
 * The lowest layer of libwxr and the services every component shares:
 *
 *  - lock records that are valid when all their bytes are zero, so they can be
 *    declared statically or embedded in zero-filled state and used at once;
 *  - memory with a status and a reason, the real-time clock and sleeping;
 *  - process state created exactly once on first use through a static
 *    descriptor (BSS1_ResolveProcess), one-time initialisation with deferred
 *    epilog work, and never-freed, zero-filled process storage;
 *  - state per thread through thread descriptors (BSS1_ResolveThread),
 *    destroyed newest first when the thread ends;
 *  - the recorded command line, thread numbers and the build information;
 *  - the format engine with the library's own directive set, format streams,
 *    print calls and hex dumps;
 *  - base64, case conversion and comparison, tokenizing, table search and
 *    sorting;
 *  - the environment store (the process environment, environment files and
 *    run-time assignments, with references in values), system information
 *    and configuration variables with change handlers.
 *
 * A component declares its descriptor once and reaches its state with the
 * in-line fast path:
 *
 *     static BSS1_descriptor_t my_state_t_BSS1__P =
 *         BSS1_DESCRIPTOR_INIT(sizeof(my_state_t), construct_state, NULL);
 *
 *     my_state_t *s = (my_state_t *)BSS1_RESOLVE(my_state_t_BSS1__P, "myunit");
 *
 * Functions return a status (stc1.h); those with a reason store it through
 * their last argument (rsn1.h).
 */
#ifndef BSS1_H
#define BSS1_H

#include <pthread.h>
#include <stdarg.h>

#include "wxrdefs.h"
#include "stc1.h"
#include "rsn1.h"

WXR_BEGIN_DECLS

/* ------------------------------------------------------------------------ */
/* Locks, memory, time and sleep                                            */
/* ------------------------------------------------------------------------ */

/* A non-recursive mutual-exclusion lock. All-zero bytes are a valid lock that
   has not been initialised yet; BSS1_GetLock creates the mutex on first use.
   The caller owns the record. */
typedef struct BSS1_lock {
    int32_t initialised; /* 0: mutex not created yet; 1: created */
    pthread_mutex_t mutex;
} BSS1_lock_t;

/* Creates the mutex with default attributes and marks the record initialised.
   Always re-creates: only for records no other thread is using. */
WXR_API void BSS1_InitializeLock(BSS1_lock_t *lock);

/* Takes the lock, initialising the record first if it is still all zero. Safe
   to race on an uninitialised record. Not recursive. */
WXR_API void BSS1_GetLock(BSS1_lock_t *lock);

/* Releases a lock taken by BSS1_GetLock. */
WXR_API void BSS1_ReleaseLock(BSS1_lock_t *lock);

/* Destroys the mutex and clears the record to zero bytes, so that it is again a
   valid uninitialised lock. Only for records no other thread is using. */
WXR_API void BSS1_DestroyLock(BSS1_lock_t *lock);

/* Allocates `size` bytes from the heap (contents undefined). Success: status
   STC1_Success, reason RSN1_NoReason, *block set. No memory: STC1_Shortage,
   RSN1_Storage, *block set to NULL. Free with BSS1_FreeMem. */
WXR_API uint32_t BSS1_GetMem(uint64_t size, void **block, uint32_t *reason);

/* Returns a block from BSS1_GetMem to the heap; `size` is not used. NULL is
   accepted. Always STC1_Success with RSN1_NoReason. */
WXR_API uint32_t BSS1_FreeMem(uint64_t size, void *block, uint32_t *reason);

/* Reports no limit: stores UINT64_MAX and returns STC1_Success, RSN1_NoReason. */
WXR_API uint32_t BSS1_QueryMem(uint64_t *available, uint32_t *reason);

/* A real-time clock reading: seconds since the Epoch and nanoseconds. */
typedef struct BSS1_time {
    int64_t seconds;
    int64_t nanoseconds;
} BSS1_time_t;

/* Returns the seconds since the Epoch; stores the full reading in *now unless
   `now` is NULL. */
WXR_API int64_t BSS1_GetTime(BSS1_time_t *now);

/* Suspends the calling thread for at least `milliseconds`, in one timed wait
   against an absolute deadline on the real-time clock. */
WXR_API void BSS1_MilliSleep(uint32_t milliseconds);

/* BSS1_MilliSleep(seconds * 1000), the product formed in unsigned 32-bit
   arithmetic (so it wraps above 4,294,967 seconds). */
WXR_API void BSS1_Sleep(uint32_t seconds);

/* ------------------------------------------------------------------------ */
/* Process state, one-time initialisation and process storage              */
/* ------------------------------------------------------------------------ */

/* A callback given one pointer-sized argument: constructors, destructors,
   one-time functions and epilogs. */
typedef void (*BSS1_function_t)(void *argument);

/* A static descriptor of one kind of state. Process descriptors (names ending
   in _BSS1__P) give state that lives until the process ends; thread
   descriptors (names ending in _BSS1__T) give one block per thread. */
typedef struct BSS1_descriptor {
    uint64_t size;               /* bytes of state; 0: a pointer cell the constructor fills */
    BSS1_function_t constructor; /* given the state's address; may be NULL */
    BSS1_function_t destructor;  /* thread descriptors only; may be NULL */
    int32_t once;                /* once slot: 0 before, > 0 in progress, < 0 done */
    union {
        void *state;   /* process descriptor: the state, NULL until constructed */
        uint64_t slot; /* thread descriptor: the thread slot number, 0 until assigned */
    } resolved;
} BSS1_descriptor_t;

/* Static initialiser of a descriptor. */
/* clang-format off */
#define BSS1_DESCRIPTOR_INIT(size, constructor, destructor) \
    { (size), (constructor), (destructor), 0, { 0 } }
/* clang-format on */

/* Runs function(argument) exactly once per once slot (a zero-initialised
   int32_t) per process, however many threads call at once; callers arriving
   while it runs wait until it has completed. Returns `argument`. `unit` and
   `line` name the calling place in the abort messages of a constructor cycle
   ("constructor recursion") or of more than 63 initialisations in progress
   ("lock pool exhausted"). If the thread running `function` ends inside it
   (pthread_exit, cancellation), the initialisation is given up, as with
   pthread_once: the slot is 0 again and the next caller, or one that was
   waiting, runs `function` afresh. */
WXR_API void *BSS1_InitializeOnce(int32_t *once, BSS1_function_t function, void *argument,
                                  const char *unit, int32_t line);

/* Returns the state of a process descriptor, creating it on the first call:
   zero-filled process storage of `size` bytes handed to the constructor, or
   for size 0 a pointer cell whose content after the constructor is the state
   (NULL, for good, when there is no constructor or it stores nothing in the
   cell). Callers use the in-line fast path BSS1_RESOLVE below. Ends the
   process when no storage can be had for the state. */
WXR_API void *BSS1_ResolveProcess(BSS1_descriptor_t *descriptor, const char *unit, int32_t line);

/* Runs function(argument) at once if no initialisation is in progress, else
   queues it to run when the last one completes. Queued epilogs run newest
   first, outside every lock. Dropped silently if no memory for the queue. */
WXR_API void BSS1_InitializeEpilog(BSS1_function_t function, void *argument);

/* Flags of BSS1_ProcessStg. */
enum {
    BSS1_STG_UNALIGNED = 1 /* carve from the top of a chunk, size not rounded */
};

/* Returns a zero-filled block of process storage that is never freed, or NULL
   (size 0, or no memory). Without BSS1_STG_UNALIGNED the size is rounded up to
   a multiple of 16 and the block is 16-byte aligned. */
WXR_API void *BSS1_ProcessStg(uint64_t size, uint64_t flags);

/* Records the program's command line (the first word, and the other words
   joined by single blanks) and its task name. Each is recorded once per
   process; later calls change nothing already recorded. Any pointer may be
   NULL. Returns 0. */
WXR_API int32_t BSS1_Main(int32_t *argc, char **argv, const char *task_name);

/* Returns the calling thread's number: 1 for the first thread that asks, then
   2, 3, ...; never 0 and the same for the life of the thread. */
WXR_API uint64_t BSS1_ThreadID(void);

/* The build information record that vzbld00 hands out. */
typedef struct BSS1_build_info {
    uint32_t info_count;                /* 18 */
    uint32_t comment_count;             /* 7 */
    const char *const *info_strings;    /* info_count texts, then NULL */
    const char *const *comment_strings; /* comment_count texts, then NULL */
} BSS1_build_info_t;

/* Stores the address of the library's static build information record. */
WXR_API void vzbld00(const BSS1_build_info_t **record);

/* ------------------------------------------------------------------------ */
/* Thread context                                                           */
/* ------------------------------------------------------------------------ */

/* Returns the calling thread's zero-filled state for a thread descriptor,
   creating it (and running the constructor) on the first call in the thread;
   NULL when the heap gives no memory. The state ends with the thread. */
WXR_API void *BSS1_ResolveThread(BSS1_descriptor_t *descriptor, const char *unit, int32_t line);

/* Destroys every state block of a thread context (NULL: the calling thread's),
   newest first, through their descriptors' destructors, then frees the
   context. Called by a destructor while a drop is under way in the thread, it
   returns at once: the drop under way finishes the work. */
WXR_API void BSS1__DropThread(void *context);

/* Drops the calling thread's context, then ends the thread with a NULL exit
   value. From a destructor, it ends the thread at once; the blocks not yet
   destroyed are destroyed as the thread ends. */
WXR_API void BSS1_EndThread(void) __attribute__((noreturn));

/* ---- formatting: streams, print calls and the hex dump ----------------- */

/* A format stream collects the output of the format engine as line segments
   and hands them to its writer. Each segment is one header byte (bits 0-6:
   data length 0..127; bit 7: the logical line continues in the next segment)
   followed by its data, without a line terminator; the byte after the last
   complete segment is 0. Streams are caller-owned: made by BSS1_NewFormat or
   BSS1_BeginFormat, freed by BSS1_EndFormat. A NULL stream selects the
   process's default stream on standard output, guarded by a lock. */

/* Receives `count` segments starting at `segments` (NULL and 0 when the
   stream ends); returns a status. The segments may be overwritten in place. */
typedef uint32_t (*BSS1_segment_writer_t)(void *argument, uint8_t *segments, uint64_t count);

/* Receives plain text, every line ended by a newline (NULL and 0 when the
   stream ends); returns a status. */
typedef uint32_t (*BSS1_text_function_t)(void *argument, const char *text, uint64_t length);

typedef struct BSS1_format {
    void *writer_argument;        /* first argument of every writer call */
    BSS1_segment_writer_t writer; /* called by flushes and by the end */
    uint8_t *segments;            /* header of the first segment of the buffer */
    uint8_t *current;             /* header byte of the segment being filled */
    uint64_t capacity;            /* bytes for segments when empty (end marker excluded) */
    uint64_t remaining;           /* bytes still available */
    uint64_t complete;            /* complete segments in the buffer */
    uint64_t fill;                /* bytes of the current segment used, indent included */
    uint64_t limit;               /* maximum data bytes of one segment (127) */
    uint64_t indent;              /* bytes reserved for the writer at each segment's start */
} BSS1_format_t;

/* Expands `format` with the library's % directives into `stream` (NULL: the
   default stream, under its lock). Like printf, except: `*` takes an int64_t,
   l/ll/L mean 64 bits, z/j/t are unknown, %p and %s print NULL for null
   pointers. Always STC1_Success. The e, f and g conversions use a 16 KiB work
   area of the calling thread's, made at its first one and freed when the
   thread ends; a conversion that cannot have it produces nothing. No printf
   format attribute: it would reject the 64-bit `*` arguments. */
WXR_API uint32_t BSS1_ProcessFormat(BSS1_format_t *stream, const char *format, va_list arguments);

/* BSS1_ProcessFormat with the arguments given directly. */
WXR_API uint32_t BSS1_PrintFormat(BSS1_format_t *stream, const char *format, ...);

/* Makes a stream of at least `size` buffer bytes whose segments go to
   writer(writer_argument, ...); `indent` bytes (ignored unless below 127) are
   reserved at each segment's start for the writer. STC1_BadArgument (no
   writer) or STC1_Shortage (no memory): *stream set to NULL. */
WXR_API uint32_t BSS1_NewFormat(BSS1_format_t **stream, void *writer_argument,
                                BSS1_segment_writer_t writer, uint64_t size, uint64_t indent);

/* Makes a stream whose output reaches function(argument, text, length) as
   newline-ended lines. STC1_Success, STC1_BadArgument (no function) or
   STC1_Shortage; *stream is NULL on failure. */
WXR_API uint32_t BSS1_BeginFormat(BSS1_format_t **stream, void *argument,
                                  BSS1_text_function_t function);

/* Hands the buffered segments to the writer; a partly built line is delivered
   with its continuation bit set. Returns the writer's status, or STC1_Success
   when there was nothing to write. NULL: the default stream. */
WXR_API uint32_t BSS1_FlushFormat(BSS1_format_t *stream);

/* Delivers what the stream holds (the last line closed), calls the writer with
   NULL and 0, frees the stream and returns that call's status. NULL: flushes
   the default stream, which is never freed. */
WXR_API uint32_t BSS1_EndFormat(BSS1_format_t *stream);

/* Expands `format` into a temporary stream whose text goes to `function`.
   STC1_Success, STC1_BadArgument (no function) or STC1_Shortage (nothing
   called) when no stream can be made. */
WXR_API uint32_t BSS1_Format(void *argument, BSS1_text_function_t function, const char *format,
                             va_list arguments);

/* Writes `length` bytes at `data` as hex-dump lines (offset, 16 bytes in hex,
   the printable characters), folding repeated 16-byte lines into one notice.
   NULL stream: the default stream. Always STC1_Success. */
WXR_API uint32_t BSS1_Dump(BSS1_format_t *stream, const void *data, uint64_t length);

WXR_STATIC_ASSERT(offsetof(BSS1_format_t, writer_argument) == 0, "BSS1_format_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_format_t, writer) == 8, "BSS1_format_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_format_t, segments) == 16, "BSS1_format_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_format_t, current) == 24, "BSS1_format_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_format_t, capacity) == 32, "BSS1_format_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_format_t, remaining) == 40, "BSS1_format_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_format_t, complete) == 48, "BSS1_format_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_format_t, fill) == 56, "BSS1_format_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_format_t, limit) == 64, "BSS1_format_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_format_t, indent) == 72, "BSS1_format_t layout");
WXR_STATIC_ASSERT(sizeof(BSS1_format_t) == 80, "BSS1_format_t layout");

/* ---- string and sorting utilities -------------------------------------- */

/* Plain result codes of BSS1_Encode64 and BSS1_Decode64 (not status codes). */
enum {
    BSS1_B64_OK = 0,        /* done */
    BSS1_B64_NOROOM = 39,   /* encode: the output does not fit */
    BSS1_B64_AFTERPAD = 48, /* decode: a data character follows a "=" */
    BSS1_B64_BADCHAR = 56,  /* decode: a character outside the alphabet */
    BSS1_B64_OVERFLOW = 66  /* decode: the output does not fit */
};

/* Relation codes a table comparison function returns. */
enum {
    BSS1_REL_EQUAL = 0,   /* the first equals the second */
    BSS1_REL_GREATER = 2, /* the first sorts after the second */
    BSS1_REL_LESS = 4     /* the first sorts before the second */
};

/* A comparison of a key or element (first) with a table element of `size`
   bytes (second), returning a relation code: 0, 2 or 4 and nothing else. */
typedef int32_t (*BSS1_compare_t)(const void *first, const void *second, uint32_t size);

/* Encodes `length` bytes of `data` in base64 (RFC 4648, "=" padding) into
   `output`; *size is its capacity in and the characters written out. Needs
   one spare byte (no terminator is written): else writes nothing, *size 0, 39. */
WXR_API int32_t BSS1_Encode64(char *output, uint32_t *size, const void *data, uint32_t length);

/* Decodes base64 `text` (`length` UINT32_MAX: up to its terminator) into
   `output`; *size is the capacity in and the bytes produced out. Returns 0,
   48 (data after "="), 56 (not in the alphabet) or 66 (no room; *size the need). */
WXR_API int32_t BSS1_Decode64(void *output, uint32_t *size, const char *text, uint32_t length);

/* Change the upper-case (lower-case) letters of the first `length` bytes of
   `text` in place, classified as unsigned characters in the current locale.
   Return `text`. */
WXR_API char *BSS1_ToLower(char *text, uint32_t length);
WXR_API char *BSS1_ToUpper(char *text, uint32_t length);

/* Compares a and b without regard to the case of letters: negative, 0 or
   positive. `length` 0 compares each up to its terminator; otherwise exactly
   `length` bytes of each, zero bytes included. */
WXR_API int32_t BSS1_Match(const char *a, const char *b, uint32_t length);

/* Finds the next token in *remaining bytes at *cursor and advances both. A
   delimiter outside the defaults (blank, \n, \r, \t, \v, \f and the zero byte)
   is a token of one character. `delimiters` NULL: the defaults. STC1_NotThere
   when no token remains. Passing the cursor's address as `token` (or the
   remaining length's as `token_length`) is allowed: that one is not written back. */
WXR_API uint32_t BSS1_Tokenize(const char **cursor, uint32_t *remaining, const char **token,
                               uint32_t *token_length, const char *delimiters);

/* The modes of BSS1_FindFixedKey. */
enum {
    BSS1_FIND_EQUAL = 0,            /* bisection: the equal element */
    BSS1_FIND_FIRST_MATCH = 1,      /* linear: the first element `compare` calls non-zero */
    BSS1_FIND_GREATER = 2,          /* bisection: the first element greater than the key */
    BSS1_FIND_EQUAL_OR_GREATER = 3, /* bisection: equal, else the first greater */
    BSS1_FIND_LESS = 4,             /* bisection: the last element less than the key */
    BSS1_FIND_EQUAL_OR_LESS = 5     /* bisection: equal, else the last less */
};

/* The methods of BSS1_SortList. */
enum {
    BSS1_SORT_SHELL = 0,    /* shell sort, gaps 1, 4, 13, 40, ... */
    BSS1_SORT_INSERTION = 1 /* stable insertion sort */
};

/* Searches `count` elements of `size` bytes at `table` for `key` and stores
   the element's address in *element (NULL with STC1_NotThere), as `mode`
   says (BSS1_FIND_*; other modes as BSS1_FIND_EQUAL). The bisection modes
   need a table in ascending order. */
WXR_API uint32_t BSS1_FindFixedKey(const void *table, const void *key, uint32_t size, int32_t count,
                                   BSS1_compare_t compare, void **element, int32_t mode);

/* Sorts `count` elements of `size` bytes in place into ascending order by
   `method` (BSS1_SORT_*; another is STC1_BadArgument).
   STC1_Shortage (table untouched) when no scratch element can be had. */
WXR_API uint32_t BSS1_SortList(void *table, uint32_t size, int32_t count, BSS1_compare_t compare,
                               int32_t method);

/* ---- environment, configuration and system information ----------------- */

/* The environment store unites the process environment, the environment files
   read at start-up and assignments made at run time. Names compare without
   regard to case; a lookup may list alternatives "A=B=C" (the first with a
   value wins); a name may end in ':' (the assignment replaces a value taken
   from the process environment) or '?' (the lookup returns the unevaluated
   text). Values may refer to other variables and to system information with
   the reference character that WXR_VARPREFIX holds: references do nothing
   until WXR_VARPREFIX is set, to exactly one character (conventionally "&",
   as in "&HOME/logs"), in the process environment, an environment file or
   by an assignment. Every value text handed out stays valid and unchanged
   for the life of the process. */

/* Returns the value of the first of the alternative names that has one, or
   NULL. */
WXR_API const char *BSS1_LocateEnv(const char *name);

/* BSS1_LocateEnv, or `default_value` when that gives NULL. */
WXR_API const char *BSS1_GetEnv(const char *name, const char *default_value);

/* Assigns a value (a length of UINT64_MAX, or a name length of 0: up to the
   NUL) and adds "name=value" to the process environment. Returns 1 on
   success (the platform accepted the text) and 0 for an invalid name or a
   failure: the opposite of BSS1_PutEnv's convention. */
WXR_API int32_t BSS1_SetEnv(const char *name, uint64_t name_length, const char *value,
                            uint64_t value_length);

/* Applies "NAME=value" as an environment-file line (WXR_ENVPATH=file reads the
   file) and then adds `text` itself to the process environment: it must stay
   valid while it belongs to it. Returns 0 on success and 1 on failure (also
   when an included file could not be read whole): the opposite of
   BSS1_SetEnv's convention. */
WXR_API int32_t BSS1_PutEnv(char *text);

/* The system information table: key, name, reference name (NULL: none) and
   display label (NULL: none). One list yields the BSS1_INFO_ keys below and
   the library's item table: a value that refers to &SYSPGM gets item
   BSS1_INFO_SYSPGM, and BSS1_DisplayEnvironment shows the labelled items. */
#define BSS1_INFO_MAP(X)                                                                           \
    X(0, SYSID, "SYSID", "System Name")                                                            \
    X(1, SYSOS, "SYSOS", NULL)                                                                     \
    X(2, SYSVERS, "SYSVERS", NULL)                                                                 \
    X(3, SYSPID, "SYSPID", "Process ID")                                                           \
    X(4, SYSPGM, "SYSPGM", "Program Name")                                                         \
    X(5, SYSUSER, "SYSUSER", "User Name")                                                          \
    X(6, SYSJOB, "SYSJOB", "Job Name")                                                             \
    X(7, SYSTASK, "SYSTASK", "Task Name")                                                          \
    X(8, SYSTYPE, "SYSTYPE", "System Type")                                                        \
    X(9, SYSARGS, "SYSARGS", "Arguments")                                                          \
    X(10, ENVCODE, NULL, "MAC1_ENV Macro")                                                         \
    X(11, SYSSTARTDATE, "SYSSTARTDATE", "Start Date")                                              \
    X(12, SYSSTARTTIME, "SYSSTARTTIME", "Start Time")                                              \
    X(13, CPUCOUNT, NULL, "CPU Count")                                                             \
    X(14, PAGESIZE, NULL, "Page Size")                                                             \
    X(15, PHYSMEMORY, NULL, "Phys Memory")                                                         \
    X(16, VIRTMEMORY, NULL, "Virt Memory")                                                         \
    X(17, PAGESPACE, NULL, "Page Space")                                                           \
    X(18, ASLIMIT, NULL, "AS Limit")                                                               \
    X(19, CORELIMIT, NULL, "Core Limit")                                                           \
    X(20, CPULIMIT, NULL, "CPU Limit")                                                             \
    X(21, DATALIMIT, NULL, "Data Limit")                                                           \
    X(22, FSIZELIMIT, NULL, "Fsize Limit")                                                         \
    X(23, NOFILELIMIT, NULL, "Nofile Limit")                                                       \
    X(24, STACKLIMIT, NULL, "Stack Limit")                                                         \
    X(25, SYSSVCPT, "SYSSVCPT", "Service Point")                                                   \
    X(26, SYSUTCSTART, "SYSUTCSTART", "UTC Start Time")                                            \
    X(27, SYSEXEC, "SYSEXEC", "Executable Name")                                                   \
    X(28, SYSPDQHOME, "SYSPDQHOME", "PDQ Home")                                                    \
    X(29, SYSPDQPROCESS, "SYSPDQPROCESS", "PDQ Process")

/* The keys of BSS1_Info, BSS1_INFO_SYSID to BSS1_INFO_SYSPDQPROCESS, and
   their number. */
/* clang-format off */
enum {
#define BSS1_INFO_KEY_(key, name, reference, label) BSS1_INFO_##name = key,
    BSS1_INFO_MAP(BSS1_INFO_KEY_)
#undef BSS1_INFO_KEY_
#define BSS1_INFO_ONE_(key, name, reference, label) + 1
    BSS1_INFO_KEYS = 0 BSS1_INFO_MAP(BSS1_INFO_ONE_)
#undef BSS1_INFO_ONE_
};
/* clang-format on */

/* Returns the length of item `key` (0: empty, or a key of BSS1_INFO_KEYS or
   more) and copies it into `buffer` unless NULL or `size` 0: with its NUL when
   it fits, else the first `size` characters, returning `size`. Computed once. */
WXR_API uint64_t BSS1_Info(uint32_t key, char *buffer, uint64_t size);

/* The change handler of a configuration variable: validates and applies
   `length` characters of `value` (NUL-terminated); its status is kept as the
   value's status. Runs with the registry locked: it must not call it. */
typedef uint32_t (*BSS1_config_handler_t)(BSS1_format_t *messages, const char *name, void *argument,
                                          const char *value, uint64_t length);

/* Registers the variable named by `names` up to its first '=' (which may be
   the empty name) and applies its first value: the store's value of `names`
   (alternatives), else the default (NULL: empty). STC1_BadArgument for NULL
   `names`, STC1_Duplicate, STC1_Shortage or the handler's status. */
WXR_API uint32_t BSS1_ConfigRegister(const char *names, const char *default_value,
                                     BSS1_config_handler_t handler, void *argument);

/* Stores a new value of the variable `name` (exact name) and calls its
   handler. STC1_NotThere, STC1_Shortage (the old value stays) or the handler's
   status. */
WXR_API uint32_t BSS1_ConfigSet(BSS1_format_t *messages, const char *name, const char *value,
                                uint64_t length);

/* The current value, its length and its handler status (each out-pointer may
   be NULL); STC1_Success or STC1_NotThere. The value text stays valid and
   unchanged for the life of the process. */
WXR_API uint32_t BSS1_ConfigQuery(const char *name, const char **value, uint64_t *length,
                                  uint32_t *status);

/* The name of the variable at *index (newest first), then *index + 1;
   STC1_Warning past the end (the index is increased then too). */
WXR_API uint32_t BSS1_ConfigEnum(uint32_t *index, const char **name);

/* Writes the labelled system information and WXR_RAS1, WXR_RAS1_LOG and
   WXR_ENVPATH to `stream` (NULL: the default stream). */
WXR_API void BSS1_DisplayEnvironment(BSS1_format_t *stream);

WXR_END_DECLS

/* ======================================================================== */
/* Implementation details below: in-line code that callers compile.         */
/* ======================================================================== */

/* The resolve fast path: one acquire load of `resolved`. Example:
       state_t *s = (state_t *)BSS1_RESOLVE(state_t_BSS1__P, "myunit"); */
#define BSS1_RESOLVE(descriptor, unit) bss1_resolve_inline(&(descriptor), (unit), __LINE__)

static inline void *bss1_resolve_inline(BSS1_descriptor_t *descriptor, const char *unit,
                                        int32_t line) {
    void *state = __atomic_load_n(&descriptor->resolved.state, __ATOMIC_ACQUIRE);
    return state ? state : BSS1_ResolveProcess(descriptor, unit, line);
}

/* Layout of the records callers see. */
WXR_STATIC_ASSERT(offsetof(BSS1_lock_t, initialised) == 0, "BSS1_lock_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_lock_t, mutex) == 8, "BSS1_lock_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_descriptor_t, size) == 0, "BSS1_descriptor_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_descriptor_t, constructor) == 8, "BSS1_descriptor_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_descriptor_t, destructor) == 16, "BSS1_descriptor_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_descriptor_t, once) == 24, "BSS1_descriptor_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_descriptor_t, resolved) == 32, "BSS1_descriptor_t layout");
WXR_STATIC_ASSERT(sizeof(BSS1_descriptor_t) == 40, "BSS1_descriptor_t layout");
WXR_STATIC_ASSERT(sizeof(BSS1_time_t) == 16, "BSS1_time_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_build_info_t, info_strings) == 8, "BSS1_build_info_t layout");
WXR_STATIC_ASSERT(offsetof(BSS1_build_info_t, comment_strings) == 16, "BSS1_build_info_t layout");

#endif /* BSS1_H */
