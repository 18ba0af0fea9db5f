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
 *  - the recorded command line, thread numbers and the build information.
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
#define BSS1_DESCRIPTOR_INIT(size, constructor, destructor)                                        \
    { (size), (constructor), (destructor), 0, { 0 } }

/* Runs function(argument) exactly once per once slot (a zero-initialised
   int32_t) per process, however many threads call at once; callers arriving
   while it runs wait until it has completed. Returns `argument`. `unit` and
   `line` name the calling place in the abort messages of a constructor cycle
   ("constructor recursion") or of more than 63 initialisations in progress
   ("lock pool exhausted"). */
WXR_API void *BSS1_InitializeOnce(int32_t *once, BSS1_function_t function, void *argument,
                                  const char *unit, int32_t line);

/* Returns the state of a process descriptor, creating it on the first call:
   zero-filled process storage of `size` bytes handed to the constructor, or
   for size 0 a pointer cell whose content after the constructor is the state.
   Callers use the in-line fast path BSS1_RESOLVE below. Ends the process
   when no storage can be had for the state. */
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
    uint32_t info_count;              /* 18 */
    uint32_t comment_count;           /* 7 */
    const char *const *info_strings;  /* info_count texts, then NULL */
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
   context. */
WXR_API void BSS1__DropThread(void *context);

/* Drops the calling thread's context, then ends the thread with a NULL exit
   value. */
WXR_API void BSS1_EndThread(void) __attribute__((noreturn));

/* ---- formatting: streams, print calls and the hex dump ----------------- */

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

/* Searches `count` elements of `size` bytes at `table` for `key` and stores
   the element's address in *element (NULL with STC1_NotThere). Mode 1: linear,
   the first element `compare` calls non-zero. Bisection of an ascending table:
   0 the equal element, 2 the first greater, 3 equal else first greater, 4 the
   last less, 5 equal else last less; other modes as 0. */
WXR_API uint32_t BSS1_FindFixedKey(const void *table, const void *key, uint32_t size, int32_t count,
                                   BSS1_compare_t compare, void **element, int32_t mode);

/* Sorts `count` elements of `size` bytes in place into ascending order:
   method 0 shell sort, 1 stable insertion sort, else STC1_BadArgument.
   STC1_Shortage (table untouched) when no scratch element can be had. */
WXR_API uint32_t BSS1_SortList(void *table, uint32_t size, int32_t count, BSS1_compare_t compare,
                               int32_t method);

/* ---- environment, configuration and system information ----------------- */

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
