// SPDX-License-Identifier: Apache-2.0
// malloc, calloc and realloc of the test executables, with a switch to fail
// one of them. Reaching the real ones through dlsym(RTLD_NEXT) works both
// against the C library and against a sanitizer runtime loaded first; while
// dlsym itself runs, a small static arena serves its allocations.
#include "failalloc.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

namespace {

using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using realloc_fn = void *(*)(void *, size_t);
using free_fn = void (*)(void *);

malloc_fn real_malloc;
calloc_fn real_calloc;
realloc_fn real_realloc;
free_fn real_free;
// Read through builtins, not std::atomic: its member functions are inline
// functions shared with the instrumented units, and the linker may keep an
// instrumented copy, which must not run before the sanitizer has started.
bool resolving = false;

alignas(16) char bootstrap[4096];
size_t bootstrap_used;

thread_local int64_t fail_at __attribute__((tls_model("initial-exec"))) = -1;
thread_local bool failed __attribute__((tls_model("initial-exec"))) = false;
thread_local uint64_t count __attribute__((tls_model("initial-exec"))) = 0;

void *from_bootstrap(size_t size) {
    size = (size + 15) & ~size_t{15};
    if (bootstrap_used + size > sizeof bootstrap) return nullptr;
    void *p = bootstrap + bootstrap_used;
    bootstrap_used += size;
    return p;
}

bool in_bootstrap(const void *p) {
    return p >= static_cast<const void *>(bootstrap) &&
           p < static_cast<const void *>(bootstrap + sizeof bootstrap);
}

void resolve() {
    __atomic_store_n(&resolving, true, __ATOMIC_SEQ_CST);
    real_malloc = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
    real_calloc = reinterpret_cast<calloc_fn>(dlsym(RTLD_NEXT, "calloc"));
    real_realloc = reinterpret_cast<realloc_fn>(dlsym(RTLD_NEXT, "realloc"));
    real_free = reinterpret_cast<free_fn>(dlsym(RTLD_NEXT, "free"));
    __atomic_store_n(&resolving, false, __ATOMIC_SEQ_CST);
}

// True when this allocation is the armed one.
bool should_fail() {
    ++count;
    if (fail_at < 0) return false;
    if (fail_at-- == 0) {
        failed = true;
        return true;
    }
    return false;
}

} // namespace

namespace wxr_test {

void FailAllocation(int64_t n) {
    failed = false;
    fail_at = n;
}

bool Disarm() {
    fail_at = -1;
    const bool was = failed;
    failed = false;
    return was;
}

uint64_t AllocationCount() {
    return count;
}
void ResetAllocationCount() {
    count = 0;
}

} // namespace wxr_test

extern "C" {

void *malloc(size_t size) {
    if (real_malloc == nullptr) {
        if (__atomic_load_n(&resolving, __ATOMIC_SEQ_CST)) return from_bootstrap(size);
        resolve();
    }
    if (should_fail()) {
        errno = ENOMEM;
        return nullptr;
    }
    return real_malloc(size);
}

void *calloc(size_t n, size_t size) {
    if (real_calloc == nullptr) {
        if (__atomic_load_n(&resolving, __ATOMIC_SEQ_CST)) {
            void *p = from_bootstrap(n * size);
            if (p != nullptr) std::memset(p, 0, n * size);
            return p;
        }
        resolve();
    }
    if (should_fail()) {
        errno = ENOMEM;
        return nullptr;
    }
    return real_calloc(n, size);
}

void *realloc(void *p, size_t size) {
    if (real_realloc == nullptr) resolve();
    if (in_bootstrap(p)) {
        void *q = malloc(size);
        const size_t left =
            static_cast<size_t>(bootstrap + sizeof bootstrap - static_cast<char *>(p));
        if (q != nullptr) std::memcpy(q, p, size < left ? size : left);
        return q;
    }
    if (should_fail()) {
        errno = ENOMEM;
        return nullptr;
    }
    return real_realloc(p, size);
}

// Blocks of the bootstrap arena are never reused.
void free(void *p) {
    if (p == nullptr || in_bootstrap(p)) return;
    if (real_free == nullptr) resolve();
    real_free(p);
}

} // extern "C"
