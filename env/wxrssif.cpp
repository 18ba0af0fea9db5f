// SPDX-License-Identifier: Apache-2.0
// System information: thirty items describing the process, each computed once
// on first request and cached for the life of the process.
//
// An item is computed twice over the same sources: once to measure it, once
// into a block of exactly its length plus one, so no item is ever cut to, or
// written past, a fixed work area. Computing an item may read the store,
// whose values may refer to items again: an item asked for while it is being
// computed is empty for that request. An item computed while storage ran
// short (for its block, or for what it read) is not kept, so that a passing
// shortage does not leave it empty or cut for the life of the process.
#include "env/internal.h"
#include "runtime/internal.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// This build's environment code.
constexpr unsigned long environment_code = 0xE326;

// Process-identity table of SYSPDQPROCESS: program-name prefix and code.
constexpr struct {
    // Rows are tried in order and the first matching prefix wins, so a longer prefix must stand
    // before a shorter one that it begins with.
    const char *prefix;
    // Null means that the whole program name serves as the code.
    const char *code;
} identities[] = {{"torvane", "qz"}, {"dunmoreplex", "zv"}, {"vuh", nullptr},
                  {"jop", nullptr},  {"zib", nullptr},      {"wxr", nullptr},
                  {"qam", nullptr},  {"vmr", nullptr},      {"fep", nullptr}};

// Counts everything written, stores what fits (no terminator).
struct sink {
    // May be null when size is 0: the sink then only measures, since put touches the buffer only
    // while length is below size.
    char *buffer;
    uint64_t size;
    uint64_t length = 0;

    void put(std::string_view s) {
        // Testing first keeps size - length from wrapping once the text has outgrown the buffer.
        // With size 10 and length 8, five more bytes store two and raise length to 13.
        if (length < size) {
            const uint64_t n = s.size() < size - length ? s.size() : size - length;
            std::memcpy(buffer + length, s.data(), n);
        }
        length += s.size();
    }
    void put(char c) { put(std::string_view(&c, 1)); }
};

// Asks for the item without a buffer, just to have it computed, then views the cached copy. The
// view stays valid because a final value is not replaced. An item still being computed, or not
// kept after a shortage, gives an empty view.
std::string_view item(WXRSS_cvt_t *cvt, uint32_t key) {
    WXRSS_GetInfo(cvt, key, nullptr, 0);
    const WXRSS_info_t &i = cvt->info_cache[key];
    return i.computed == WXRSS_INFO_FINAL && i.value != nullptr
               ? std::string_view(i.value, i.length)
               : std::string_view();
}

// An unset variable and an empty one look the same here; a caller that must tell them apart asks
// WXRSS_VarGet itself.
std::string_view store(WXRSS_cvt_t *cvt, const char *names) {
    const char *v = WXRSS_VarGet(cvt, names);
    return v != nullptr ? std::string_view(v) : std::string_view();
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Shows the soft limit in at most four characters where K or M can achieve it, rounding up at each
// step. 10000 becomes 10K; 8388608 becomes 8192K, which is five characters, and so 8M. A failed
// query leaves the item empty.
void format_limit(sink &out, int resource) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0) return;
    if (limit.rlim_cur == RLIM_INFINITY) {
        out.put("None");
        return;
    }
    unsigned long n = static_cast<unsigned long>(limit.rlim_cur);
    char text[32];
    int k = std::snprintf(text, sizeof text, "%lu", n);
    if (k >= 5) {
        n = (n + 1023) / 1024;
        k = std::snprintf(text, sizeof text, "%luK", n);
        if (k >= 5) {
            n = (n + 1023) / 1024;
            std::snprintf(text, sizeof text, "%luM", n);
        }
    }
    out.put(text);
}

// The file name of the loaded object that defines main, else the program
// path recorded by BSS1_Main.
void executable_name(sink &out) {
    if (void *main_symbol = dlsym(RTLD_DEFAULT, "main")) {
        Dl_info info;
        if (dladdr(main_symbol, &info) != 0 && info.dli_fname != nullptr &&
            info.dli_fname[0] != '\0') {
            out.put(info.dli_fname);
            return;
        }
    }
    if (const char *path = wxrss_usd()->program_path) out.put(path);
}

// The field is a pointer to member and its array size is deduced, so one function serves utsname
// fields of any length.
template <size_t N> void uname_field(sink &out, char (utsname::*field)[N]) {
    struct utsname u;
    if (uname(&u) != 0) return;
    out.put(u.*field);
}

void system_version(sink &out) {
    struct utsname u;
    if (uname(&u) != 0) return;
    // A version with a dot is taken as complete; otherwise a release with a dot is used alone.
    // Only when neither has one are they joined: version 7 and release 2 give 7.2.
    if (std::strchr(u.version, '.') != nullptr) {
        out.put(u.version);
    } else if (std::strchr(u.release, '.') == nullptr) {
        out.put(u.version);
        out.put('.');
        out.put(u.release);
    } else {
        out.put(u.release);
    }
}

void login_name(sink &out) {
    char name[256];
    // The session's login name comes first. A process without a terminal, such as a daemon, may
    // have none, and then the account of the effective user id is used.
    if (getlogin_r(name, sizeof name) == 0 && name[0] != '\0') {
        out.put(name);
        return;
    }
    struct passwd pw, *found = nullptr;
    char scratch[4096];
    // getpwuid_r returns 0 also when no entry exists, so found must be tested too. The name lies
    // in scratch and has to be copied out before this function returns.
    if (getpwuid_r(geteuid(), &pw, scratch, sizeof scratch, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        out.put(found->pw_name);
}

void start_time(sink &out, WXRSS_cvt_t *cvt, const char *format) {
    struct tm tm;
    const time_t t = cvt->start_time;
    if (localtime_r(&t, &tm) == nullptr) return;
    char text[64];
    const size_t n = std::strftime(text, sizeof text, format, &tm);
    out.put(std::string_view(text, n));
}

void program_name(sink &out, WXRSS_cvt_t *cvt) {
    std::string_view exec = item(cvt, BSS1_INFO_SYSEXEC);
    // Directories go before the extension, so that a dot in a directory name cuts nothing:
    // /opt/v1.2/tool gives tool. Only the last extension is dropped, so a.b.c gives a.b.
    if (const size_t b = exec.rfind('\\'); b != std::string_view::npos) exec.remove_prefix(b + 1);
    if (const size_t s = exec.rfind('/'); s != std::string_view::npos) exec.remove_prefix(s + 1);
    if (const size_t d = exec.rfind('.'); d != std::string_view::npos) exec = exec.substr(0, d);
    out.put(exec);
}

void pdq_home(sink &out, WXRSS_cvt_t *cvt) {
    if (const char *home = WXRSS_VarGet(cvt, "PDQ_HOME=HALDOR_HOME=HALDORHOME")) {
        out.put(home);
        return;
    }
    const std::string_view keyring = store(cvt, "VLUPA_KEYRING_FILE");
    // The home is what precedes the first such directory: /opt/x/keyfiles/k.db gives /opt/x.
    // Without a match the item stays empty.
    const size_t at = keyring.find("/keyfiles/");
    if (at != std::string_view::npos) out.put(keyring.substr(0, at));
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           WXRSS_SameName(text.data(), prefix.data(), prefix.size());
}

// An explicit PDQ_PROCESS is taken as it stands. Otherwise the result is node, underscore and
// code, where the code comes from the program name or, when that is empty, from PATH.
void pdq_process(sink &out, WXRSS_cvt_t *cvt) {
    if (const char *process = WXRSS_VarGet(cvt, "PDQ_PROCESS")) {
        out.put(process);
        return;
    }
    std::string_view code;
    const std::string_view program = item(cvt, BSS1_INFO_SYSPGM);
    if (!program.empty()) {
        bool matched = false;
        for (const auto &row : identities) {
            if (starts_with_nocase(program, row.prefix)) {
                code = row.code != nullptr ? std::string_view(row.code) : program;
                matched = true;
                break;
            }
        }
        if (!matched) {
            if (program[0] == 'w' || program[0] == 'W')
                code = program.substr(1, 2); // only the characters that exist
            else
                code = program;
        }
    } else {
        // The two characters of "<home>/xy/bin" in PATH.
        const std::string_view home = item(cvt, BSS1_INFO_SYSPDQHOME);
        const std::string_view path = store(cvt, "PATH");
        const size_t at = home.empty() ? std::string_view::npos : path.find(home);
        if (at != std::string_view::npos) {
            const size_t after = at + home.size();
            const size_t bin = path.find("/bin", after);
            // The distance of 3 is a slash plus two characters. With home /opt/h and PATH starting
            // /opt/h/ab/bin, after is 6 and bin is 9, so the code is ab. Only the first occurrence
            // of home in PATH is examined.
            if (bin != std::string_view::npos && bin - after == 3 && path[after] == '/')
                code = path.substr(after + 1, 2);
        }
    }
    if (code.empty()) return;
    std::string_view node = store(cvt, "PDQ_NODENAME");
    // Tests for unset, not for empty: a PDQ_NODENAME set to nothing is respected and yields a
    // result that starts with the underscore. The fallback is the host name up to its first dot.
    if (WXRSS_VarGet(cvt, "PDQ_NODENAME") == nullptr) {
        node = item(cvt, BSS1_INFO_SYSID);
        if (const size_t dot = node.find('.'); dot != std::string_view::npos)
            node = node.substr(0, dot);
    }
    for (char c : node)
        out.put(lower(c));
    out.put('_');
    out.put(code);
}

void service_point(sink &out, WXRSS_cvt_t *cvt) {
    std::string_view user = item(cvt, BSS1_INFO_SYSUSER);
    const std::string_view job = item(cvt, BSS1_INFO_SYSJOB);
    const std::string_view process = item(cvt, BSS1_INFO_SYSPDQPROCESS);
    const std::string_view task = item(cvt, BSS1_INFO_SYSTASK);
    const std::string_view pid = item(cvt, BSS1_INFO_SYSPID);
    // Only one of user and job is written, and one of process, task and pid, hence the maxima; 3
    // covers the dots with room to spare. Below this bound s.length cannot pass the end of text,
    // which the final loop relies on. A longer combination gives an empty item, not a cut one.
    if (std::max(user.size(), job.size()) + std::max(pid.size(), task.size()) + process.size() +
            3 >=
        1024)
        return;
    if (!user.empty() && user == job) user = {};
    char text[1024];
    sink s{text, sizeof text};
    if (!user.empty()) {
        s.put(user);
        s.put('.');
    } else if (!job.empty()) {
        s.put(job);
        s.put('.');
    }
    if (!process.empty()) {
        s.put(process);
        s.put('.');
    } else if (!task.empty()) {
        s.put(task);
    } else {
        s.put(pid);
    }
    uint64_t n = s.length;
    // A process name is written with a dot after it, which is dropped here: user root and process
    // host_ab make root.host_ab. with 13 characters, of which 12 are kept.
    if (n > 1 && text[n - 1] == '.') --n;
    for (uint64_t i = 0; i < n; ++i)
        out.put(lower(text[i]));
}

// A text of 1024 bytes or more is left out entirely instead of being shortened.
void short_text(sink &out, const char *text) {
    if (text != nullptr && std::strlen(text) < 1024) out.put(text);
}

// ---- the items, one function each, named after the table's rows ----------

using item_fn = void (*)(sink &out, WXRSS_cvt_t *cvt);

void item_SYSID(sink &out, WXRSS_cvt_t *) {
    uname_field(out, &utsname::nodename);
}
void item_SYSOS(sink &out, WXRSS_cvt_t *) {
    uname_field(out, &utsname::sysname);
}
void item_SYSVERS(sink &out, WXRSS_cvt_t *) {
    system_version(out);
}
void item_SYSPID(sink &out, WXRSS_cvt_t *) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(getpid()));
    out.put(text);
}
void item_SYSPGM(sink &out, WXRSS_cvt_t *cvt) {
    program_name(out, cvt);
}
void item_SYSUSER(sink &out, WXRSS_cvt_t *) {
    login_name(out);
}
void item_SYSTASK(sink &out, WXRSS_cvt_t *cvt) {
    const char *task = wxrss_usd()->task_name;
    if (task != nullptr && task[0] != '\0' && std::strlen(task) < 1024)
        out.put(task);
    else
        out.put(item(cvt, BSS1_INFO_SYSPGM));
}
void item_SYSTYPE(sink &out, WXRSS_cvt_t *cvt) {
    out.put(item(cvt, BSS1_INFO_SYSOS));
    const std::string_view version = item(cvt, BSS1_INFO_SYSVERS);
    if (!version.empty()) {
        out.put(';');
        out.put(version);
    }
}
void item_SYSARGS(sink &out, WXRSS_cvt_t *) {
    short_text(out, wxrss_usd()->arguments);
}
void item_ENVCODE(sink &out, WXRSS_cvt_t *) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%04lX", environment_code);
    out.put(text);
}
void item_SYSSTARTDATE(sink &out, WXRSS_cvt_t *cvt) {
    start_time(out, cvt, "%Y/%m/%d");
}
void item_SYSSTARTTIME(sink &out, WXRSS_cvt_t *cvt) {
    start_time(out, cvt, "%H:%M:%S");
}
// Items that this platform leaves empty.
void item_empty(sink &, WXRSS_cvt_t *) {}
// The key table pastes item_ before every row's name, so even an empty item needs a symbol of its
// own.
constexpr item_fn item_SYSJOB = item_empty;
constexpr item_fn item_CPUCOUNT = item_empty;
constexpr item_fn item_PAGESIZE = item_empty;
constexpr item_fn item_PHYSMEMORY = item_empty;
constexpr item_fn item_VIRTMEMORY = item_empty;
constexpr item_fn item_PAGESPACE = item_empty;
// The resource is a template argument because item_fn has no parameter for it; each limit thus
// becomes a separate function that fits the table.
template <int resource> void item_limit(sink &out, WXRSS_cvt_t *) {
    format_limit(out, resource);
}
constexpr item_fn item_ASLIMIT = item_limit<RLIMIT_AS>;
constexpr item_fn item_CORELIMIT = item_limit<RLIMIT_CORE>;
constexpr item_fn item_CPULIMIT = item_limit<RLIMIT_CPU>;
constexpr item_fn item_DATALIMIT = item_limit<RLIMIT_DATA>;
constexpr item_fn item_FSIZELIMIT = item_limit<RLIMIT_FSIZE>;
constexpr item_fn item_NOFILELIMIT = item_limit<RLIMIT_NOFILE>;
constexpr item_fn item_STACKLIMIT = item_limit<RLIMIT_STACK>;
void item_SYSSVCPT(sink &out, WXRSS_cvt_t *cvt) {
    service_point(out, cvt);
}
void item_SYSUTCSTART(sink &out, WXRSS_cvt_t *cvt) {
    char text[32];
    // Seconds since the epoch in hexadecimal, from the same stored time as the start date and time
    // but independent of the time zone.
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(cvt->start_time));
    out.put(text);
}
void item_SYSEXEC(sink &out, WXRSS_cvt_t *) {
    executable_name(out);
}
void item_SYSPDQHOME(sink &out, WXRSS_cvt_t *cvt) {
    pdq_home(out, cvt);
}
void item_SYSPDQPROCESS(sink &out, WXRSS_cvt_t *cvt) {
    pdq_process(out, cvt);
}

struct key_row {
    uint32_t key;
    // A null name keeps the row from being found by WXRSS_InfoKey, so no text can refer to it.
    const char *name;  // reference name, or null
    // A null label keeps the row out of the report of BSS1_DisplayEnvironment.
    const char *label; // display label, or null
    item_fn compute;
};

// clang-format off
constexpr key_row keys[] = {
#define WXRSS_INFO_ROW_(key, name, reference, label) {key, reference, label, item_##name},
    BSS1_INFO_MAP(WXRSS_INFO_ROW_)
#undef WXRSS_INFO_ROW_
};
// clang-format on

constexpr bool same_text(const char *a, const char *b) {
    // Written out because the comparison runs at compile time. The loop also stops at the end of
    // b, since its terminator then differs from the character in a.
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Rows stand at their keys, and a reference name is the row's own name.
constexpr bool table_is_consistent() {
    const char *const names[] = {
#define WXRSS_INFO_NAME_(key, name, reference, label) #name,
        BSS1_INFO_MAP(WXRSS_INFO_NAME_)
#undef WXRSS_INFO_NAME_
    };
    for (uint32_t k = 0; k < BSS1_INFO_KEYS; ++k) {
        // Lookups index the table by key without searching, so a row out of place would compute
        // another item's value.
        if (keys[k].key != k) return false;
        if (keys[k].name != nullptr && !same_text(keys[k].name, names[k])) return false;
    }
    return true;
}
// The row count and both key counts must agree: one bounds the check above, the other the lookups
// below.
static_assert(sizeof keys / sizeof keys[0] == BSS1_INFO_KEYS && BSS1_INFO_KEYS == WXRSS_INFO_KEYS);
static_assert(table_is_consistent());

} // namespace

const char *WXRSS_InfoName(uint32_t key) {
    return key < WXRSS_INFO_KEYS ? keys[key].name : nullptr;
}

const char *WXRSS_InfoLabel(uint32_t key) {
    return key < WXRSS_INFO_KEYS ? keys[key].label : nullptr;
}

int32_t WXRSS_InfoKey(const char *name, uint64_t length) {
    for (uint32_t k = 0; k < WXRSS_INFO_KEYS; ++k) {
        const char *n = keys[k].name;
        // Lengths are compared first, so name needs no terminator and a mere prefix of a row's
        // name does not match.
        if (n != nullptr && std::strlen(n) == length && WXRSS_SameName(n, name, length))
            return static_cast<int32_t>(k);
    }
    return -1;
}

// Takes no lock; BSS1_Info holds store_lock around it. Without a buffer it returns the full
// length. For an item of 5 bytes, size 6 copies it with a terminator and returns 5, size 5 copies
// it without one and returns 5, and size 3 copies and returns 3.
uint64_t WXRSS_GetInfo(WXRSS_cvt_t *cvt, uint32_t key, char *buffer, uint64_t size) {
    if (key >= WXRSS_INFO_KEYS) return 0;
    WXRSS_info_t &i = cvt->info_cache[key];
    const char *value = i.value;
    uint64_t length = i.length;
    if (i.computed == WXRSS_INFO_NOT_YET) {
        // Set before computing, so that a request for this item from within its own computation
        // returns 0 instead of recursing without end.
        i.computed = WXRSS_INFO_COMPUTING;
        // Compared again after computing: a shortage noted anywhere below, nested items included,
        // changes the count.
        const uint64_t shortages = WXRSS_Shortages();
        sink measure{nullptr, 0};
        keys[key].compute(measure, cvt);
        length = measure.length;
        char *block = length != 0
                          ? static_cast<char *>(BSS1_ProcessStg(length + 1, BSS1_STG_UNALIGNED))
                          : nullptr;
        if (block != nullptr) {
            sink fill{block, length};
            keys[key].compute(fill, cvt);
            // The sources may have changed between the two runs. A longer text was already held to
            // the block by the sink; a shorter one lowers the length so that no unwritten bytes
            // are served.
            if (fill.length < length) length = fill.length;
            block[length] = '\0';
        } else {
            // An empty item needs no block, so a null block counts as a shortage only when there
            // was something to store.
            if (length != 0) WXRSS_NoteShortage();
            length = 0;
        }
        value = block;
        // An item that is empty without any shortage becomes final too and is not computed again.
        if (WXRSS_Shortages() == shortages) {
            i.value = block;
            i.length = length;
            i.computed = WXRSS_INFO_FINAL;
        } else {
            // Computed without all it needed: served this once, and computed
            // again at the next request.
            i.computed = WXRSS_INFO_NOT_YET;
        }
    } else if (i.computed != WXRSS_INFO_FINAL) {
        return 0; // asked for while being computed
    }
    if (buffer == nullptr || size == 0) return length;
    if (size > length) {
        // An empty item has a null value, which must not be passed to memcpy.
        if (length != 0) std::memcpy(buffer, value, length);
        buffer[length] = '\0';
        return length;
    }
    std::memcpy(buffer, value, size);
    return size;
}

// An invalid key is refused before the state is located, and so before it could be constructed.
// The item functions and the evaluator call WXRSS_GetInfo instead, since this entry would take
// store_lock again.
uint64_t BSS1_Info(uint32_t key, char *buffer, uint64_t size) {
    if (key >= WXRSS_INFO_KEYS) return 0;
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrssif", __LINE__);
    WXRSS_LockGuard guard(cvt->store_lock);
    return WXRSS_GetInfo(cvt, key, buffer, size);
}
