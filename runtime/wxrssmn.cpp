// SPDX-License-Identifier: Apache-2.0
// The recorded command line and thread numbers.
#include "runtime/internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Serialises BSS1_Main so that each field is set exactly once.
constinit BSS1_lock_t main_lock{};

// The length counts the terminating NUL. On a shortage the result is null, so the caller's field
// stays unset and a later BSS1_Main call tries again.
char *copy_text(const char *text) {
    const size_t length = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(BSS1_ProcessStg(length, BSS1_STG_UNALIGNED));
    if (copy != nullptr) std::memcpy(copy, text, length);
    return copy;
}

const char *word(char **argv, int32_t i) {
    return argv[i] != nullptr ? argv[i] : "";
}

pthread_once_t id_once = PTHREAD_ONCE_INIT;
pthread_key_t id_key;
pthread_mutex_t id_mutex;
constinit uint64_t id_counter = 0;
// The number again, where reading it costs no call: the key's cell is what
// makes it last and what frees it, this copy only saves the lookup.
constinit thread_local uint64_t cached_id __attribute__((tls_model("initial-exec"))) = 0;

void init_ids() {
    pthread_key_create(&id_key, std::free);
    pthread_mutex_init(&id_mutex, nullptr);
}

} // namespace

// Each field is filled only while it is null, so the first successful call wins and later calls
// can only supply what is still absent.
int32_t BSS1_Main(int32_t *argc, char **argv, const char *task_name) {
    WXRSS_usd_t *usd = wxrss_usd();
    WXRSS_LockGuard guard(main_lock);
    if (argc != nullptr && argv != nullptr && *argc > 0) {
        const int32_t n = *argc;
        if (usd->program_path == nullptr) usd->program_path = copy_text(word(argv, 0));
        if (usd->arguments == nullptr && n - 1 != 0) {
            // Starts with one byte per argument for the blank or final NUL after it: "a" and "bc"
            // need 2 + 1 + 2 = 5 bytes, giving "a bc" and its NUL. Both passes read through
            // word(), so a null argument counts and copies as empty.
            uint64_t length = static_cast<uint64_t>(n - 1);
            for (int32_t i = 1; i < n; ++i)
                length += std::strlen(word(argv, i));
            auto *text = static_cast<char *>(BSS1_ProcessStg(length, BSS1_STG_UNALIGNED));
            if (text != nullptr) {
                char *out = text;
                for (int32_t i = 1; i < n; ++i) {
                    const size_t l = std::strlen(word(argv, i));
                    std::memcpy(out, word(argv, i), l);
                    out += l;
                    *out++ = i + 1 < n ? ' ' : '\0';
                }
                usd->arguments = text;
            }
        }
    }
    if (usd->task_name == nullptr && task_name != nullptr) usd->task_name = copy_text(task_name);
    return 0;
}

uint64_t BSS1_ThreadID() {
    if (cached_id != 0) return cached_id;
    pthread_once(&id_once, init_ids);
    if (auto *cell = static_cast<uint64_t *>(pthread_getspecific(id_key))) return cached_id = *cell;

    auto *cell = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t)));
    // There is no failure value to return, as 0 marks a thread without a cached number.
    if (cell == nullptr) std::abort();
    uint64_t n;
    pthread_mutex_lock(&id_mutex);
    // Skips 0 should the counter wrap, since cached_id would take it for unset.
    do {
        n = ++id_counter;
    } while (n == 0);
    pthread_mutex_unlock(&id_mutex);
    *cell = n;
    // From here the key owns the cell, and its destructor, free, releases it at thread exit.
    pthread_setspecific(id_key, cell);
    return cached_id = n;
}
