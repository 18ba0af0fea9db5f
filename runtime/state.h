// SPDX-License-Identifier: Apache-2.0
// The basic-services state: the one record per process that the runtime's
// thread context, the format streams and the environment share, and its
// locator. Whoever needs the state includes this header and nothing more; the
// store's entries and configuration variables are the environment's own
// (env/internal.h) and appear here only as pointers.
#pragma once

#include "bss1.h"

#include <pthread.h>

#include <cstdint>
#include <ctime>

struct WXRSS_var_t;
struct WXRSS_config_t;
struct WXRSS_name_index_t;

inline constexpr uint32_t WXRSS_BUCKETS = 257;  // hash buckets of the store
inline constexpr uint32_t WXRSS_INFO_KEYS = 30; // system-information items

// One system-information item; `computed` is set once the value is final.
struct WXRSS_info_t {
    int32_t computed; // 0: not yet; 1: final; 2: being computed
    char *value;
    uint64_t length;
};

// A name text recently looked up and its entry: a hint only, checked
// against the entry's name at every use.
struct WXRSS_recent_t {
    const char *text;
    WXRSS_var_t *entry;
};
inline constexpr uint32_t WXRSS_RECENT = 64;

// Guarded by its locks: config_lock the configuration variables; store_lock
// the store, the line buffer, the information cache and the recent lookups;
// thread_lock the thread key and slot count; format_lock the default stream.
// The configuration lock is taken before the store lock, never after.
struct WXRSS_cvt_t {
    BSS1_lock_t config_lock;
    BSS1_lock_t store_lock;
    BSS1_lock_t thread_lock;
    BSS1_lock_t format_lock;
    BSS1_format_t *default_format;
    WXRSS_config_t *config_list;
    WXRSS_var_t *prefix_entry;
    WXRSS_var_t *path_entry;
    WXRSS_var_t *chain;
    WXRSS_var_t *buckets[WXRSS_BUCKETS];
    int32_t ignore_host;
    uint64_t line_size;
    char *line_buffer;
    time_t start_time;
    WXRSS_info_t info_cache[WXRSS_INFO_KEYS];
    uint32_t generation;
    uint32_t entry_count;
    uint32_t bucket_count;
    uint32_t slot_count;
    pthread_key_t thread_key;
    uint64_t segment_limit;
    // Lookups of a plain NUL-terminated name by the same text skip the parse
    // and the hash (guarded by store_lock).
    WXRSS_recent_t recent[WXRSS_RECENT];
    // Every entry by a hash of its name, grown with the entries (store_lock).
    WXRSS_name_index_t *name_index;
};

// The pointer cell through which every basic-services operation finds the
// state (its constructor builds the state on the first resolution).
extern BSS1_descriptor_t WXRSS_cvt_t_ptr_BSS1__P;
void WXRSS_InitializeCVT(void *cell);

// The state through the pointer cell's fast path; `unit` and `line` name the
// calling place.
inline WXRSS_cvt_t *WXRSS_LocateCVT(const char *unit, int32_t line) {
    return static_cast<WXRSS_cvt_t *>(bss1_resolve_inline(&WXRSS_cvt_t_ptr_BSS1__P, unit, line));
}
