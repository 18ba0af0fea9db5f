// SPDX-License-Identifier: Apache-2.0
// System information: thirty items describing the process, each computed once
// on first request and cached for the life of the process.
//
// An item is computed twice over the same sources: once to measure it, once
// into a block of exactly its length plus one, so no item is ever cut to, or
// written past, a fixed work area. Computing an item may read the store,
// whose values may refer to items again: an item asked for while it is being
// computed is empty for that request.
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

struct key_row {
    const char *name;  // reference name, or null
    const char *label; // display label, or null
};

constexpr key_row keys[WXRSS_INFO_KEYS] = {
    {"SYSID", "System Name"},
    {"SYSOS", nullptr},
    {"SYSVERS", nullptr},
    {"SYSPID", "Process ID"},
    {"SYSPGM", "Program Name"},
    {"SYSUSER", "User Name"},
    {"SYSJOB", "Job Name"},
    {"SYSTASK", "Task Name"},
    {"SYSTYPE", "System Type"},
    {"SYSARGS", "Arguments"},
    {nullptr, "MAC1_ENV Macro"},
    {"SYSSTARTDATE", "Start Date"},
    {"SYSSTARTTIME", "Start Time"},
    {nullptr, "CPU Count"},
    {nullptr, "Page Size"},
    {nullptr, "Phys Memory"},
    {nullptr, "Virt Memory"},
    {nullptr, "Page Space"},
    {nullptr, "AS Limit"},
    {nullptr, "Core Limit"},
    {nullptr, "CPU Limit"},
    {nullptr, "Data Limit"},
    {nullptr, "Fsize Limit"},
    {nullptr, "Nofile Limit"},
    {nullptr, "Stack Limit"},
    {"SYSSVCPT", "Service Point"},
    {"SYSUTCSTART", "UTC Start Time"},
    {"SYSEXEC", "Executable Name"},
    {"SYSPDQHOME", "PDQ Home"},
    {"SYSPDQPROCESS", "PDQ Process"},
};

// This build's environment code.
constexpr unsigned long environment_code = 0xE326;

// Resources of keys 18 to 24.
constexpr int limit_resources[] = {RLIMIT_AS,    RLIMIT_CORE,   RLIMIT_CPU,  RLIMIT_DATA,
                                   RLIMIT_FSIZE, RLIMIT_NOFILE, RLIMIT_STACK};

// Process-identity table of SYSPDQPROCESS: program-name prefix and code.
constexpr struct {
    const char *prefix;
    const char *code;
} identities[] = {{"torvane", "qz"}, {"dunmoreplex", "zv"}, {"vuh", nullptr},
                  {"jop", nullptr},  {"zib", nullptr},      {"wxr", nullptr},
                  {"qam", nullptr},  {"vmr", nullptr},      {"fep", nullptr}};

// Counts everything written, stores what fits (no terminator).
struct sink {
    char *buffer;
    uint64_t size;
    uint64_t length = 0;

    void put(std::string_view s) {
        if (length < size) {
            const uint64_t n = s.size() < size - length ? s.size() : size - length;
            std::memcpy(buffer + length, s.data(), n);
        }
        length += s.size();
    }
    void put(char c) { put(std::string_view(&c, 1)); }
};

std::string_view item(WXRSS_cvt_t *cvt, uint32_t key) {
    WXRSS_GetInfo(cvt, key, nullptr, 0);
    const WXRSS_info_t &i = cvt->info_cache[key];
    return i.computed == 1 && i.value != nullptr ? std::string_view(i.value, i.length)
                                                 : std::string_view();
}

std::string_view store(WXRSS_cvt_t *cvt, const char *names) {
    const char *v = WXRSS_VarGet(cvt, names);
    return v != nullptr ? std::string_view(v) : std::string_view();
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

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

void uname_field(sink &out, int field) {
    struct utsname u;
    if (uname(&u) != 0) return;
    const char *fields[] = {u.nodename, u.sysname, u.release, u.version};
    out.put(fields[field]);
}

void system_version(sink &out) {
    struct utsname u;
    if (uname(&u) != 0) return;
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
    if (getlogin_r(name, sizeof name) == 0 && name[0] != '\0') {
        out.put(name);
        return;
    }
    struct passwd pw, *found = nullptr;
    char scratch[4096];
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
    std::string_view exec = item(cvt, 27);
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
    const size_t at = keyring.find("/keyfiles/");
    if (at != std::string_view::npos) out.put(keyring.substr(0, at));
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           WXRSS_SameName(text.data(), prefix.data(), prefix.size());
}

void pdq_process(sink &out, WXRSS_cvt_t *cvt) {
    if (const char *process = WXRSS_VarGet(cvt, "PDQ_PROCESS")) {
        out.put(process);
        return;
    }
    std::string_view code;
    const std::string_view program = item(cvt, 4);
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
        const std::string_view home = item(cvt, 28);
        const std::string_view path = store(cvt, "PATH");
        const size_t at = home.empty() ? std::string_view::npos : path.find(home);
        if (at != std::string_view::npos) {
            const size_t after = at + home.size();
            const size_t bin = path.find("/bin", after);
            if (bin != std::string_view::npos && bin - after == 3 && path[after] == '/')
                code = path.substr(after + 1, 2);
        }
    }
    if (code.empty()) return;
    std::string_view node = store(cvt, "PDQ_NODENAME");
    if (WXRSS_VarGet(cvt, "PDQ_NODENAME") == nullptr) {
        node = item(cvt, 0);
        if (const size_t dot = node.find('.'); dot != std::string_view::npos)
            node = node.substr(0, dot);
    }
    for (char c : node)
        out.put(lower(c));
    out.put('_');
    out.put(code);
}

void service_point(sink &out, WXRSS_cvt_t *cvt) {
    std::string_view user = item(cvt, 5);
    const std::string_view job = item(cvt, 6);
    const std::string_view process = item(cvt, 29);
    const std::string_view task = item(cvt, 7);
    const std::string_view pid = item(cvt, 3);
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
    if (n > 1 && text[n - 1] == '.') --n;
    for (uint64_t i = 0; i < n; ++i)
        out.put(lower(text[i]));
}

void short_text(sink &out, const char *text) {
    if (text != nullptr && std::strlen(text) < 1024) out.put(text);
}

void get_info(WXRSS_cvt_t *cvt, uint32_t key, sink &out) {
    char text[32];
    switch (key) {
    case 0:
        uname_field(out, 0);
        break;
    case 1:
        uname_field(out, 1);
        break;
    case 2:
        system_version(out);
        break;
    case 3:
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(getpid()));
        out.put(text);
        break;
    case 4:
        program_name(out, cvt);
        break;
    case 5:
        login_name(out);
        break;
    case 6:
        break;
    case 7: {
        const char *task = wxrss_usd()->task_name;
        if (task != nullptr && task[0] != '\0' && std::strlen(task) < 1024)
            out.put(task);
        else
            out.put(item(cvt, 4));
        break;
    }
    case 8: {
        out.put(item(cvt, 1));
        const std::string_view version = item(cvt, 2);
        if (!version.empty()) {
            out.put(';');
            out.put(version);
        }
        break;
    }
    case 9:
        short_text(out, wxrss_usd()->arguments);
        break;
    case 10:
        std::snprintf(text, sizeof text, "0x%04lX", environment_code);
        out.put(text);
        break;
    case 11:
        start_time(out, cvt, "%Y/%m/%d");
        break;
    case 12:
        start_time(out, cvt, "%H:%M:%S");
        break;
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
        format_limit(out, limit_resources[key - 18]);
        break;
    case 25:
        service_point(out, cvt);
        break;
    case 26:
        std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(cvt->start_time));
        out.put(text);
        break;
    case 27:
        executable_name(out);
        break;
    case 28:
        pdq_home(out, cvt);
        break;
    case 29:
        pdq_process(out, cvt);
        break;
    default:
        break; // 13 to 17: empty on this platform
    }
}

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
        if (n != nullptr && std::strlen(n) == length && WXRSS_SameName(n, name, length))
            return static_cast<int32_t>(k);
    }
    return -1;
}

uint64_t WXRSS_GetInfo(WXRSS_cvt_t *cvt, uint32_t key, char *buffer, uint64_t size) {
    if (key >= WXRSS_INFO_KEYS) return 0;
    WXRSS_info_t &i = cvt->info_cache[key];
    if (i.computed == 0) {
        i.computed = 2;
        sink measure{nullptr, 0};
        get_info(cvt, key, measure);
        uint64_t length = measure.length;
        char *block = length != 0
                          ? static_cast<char *>(BSS1_ProcessStg(length + 1, BSS1_STG_UNALIGNED))
                          : nullptr;
        if (block != nullptr) {
            sink fill{block, length};
            get_info(cvt, key, fill);
            if (fill.length < length) length = fill.length;
            block[length] = '\0';
        } else {
            length = 0;
        }
        i.value = block;
        i.length = length;
        i.computed = 1;
    }
    if (i.computed != 1) return 0; // asked for while being computed
    const uint64_t length = i.length;
    if (buffer == nullptr || size == 0) return length;
    if (size > length) {
        if (length != 0) std::memcpy(buffer, i.value, length);
        buffer[length] = '\0';
        return length;
    }
    std::memcpy(buffer, i.value, size);
    return size;
}

uint64_t BSS1_Info(uint32_t key, char *buffer, uint64_t size) {
    if (key >= WXRSS_INFO_KEYS) return 0;
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrssif", __LINE__);
    WXRSS_LockGuard guard(cvt->store_lock);
    return WXRSS_GetInfo(cvt, key, buffer, size);
}
