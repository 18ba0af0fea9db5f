// SPDX-License-Identifier: Apache-2.0
// The trace state: its pointer cell and descriptor, the synchronisation area,
// and the constructor that builds the state, registers WXR_RAS1_LOG with its
// default, applies WXR_RAS1 and queues the ras1 command's registration. The
// log setting: file names and their parts, the setting's grammar and
// diagnostics (WXRRA_ParseLog), and configure_logging, which applies one to
// the log file set.
#include "ras/internal.h"
#include "lex1.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constinit WXRRA_sda_t sda_record{};
constinit int32_t sda_once = 0;

void NewSDA(void *) {
    BSS1_InitializeLock(&sda_record.lock);
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr int32_t configured_little_endian = 0;
#else
constexpr int32_t configured_little_endian = 1;
#endif

void check_byte_order() {
    const uint32_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    if ((first == 1) != (configured_little_endian == 1)) {
        BSS1_PrintFormat(nullptr,
                         "MAC1_ENV_LENDIAN option does not match runtime environment: %d\n",
                         configured_little_endian);
        BSS1_FlushFormat(nullptr);
        std::abort();
    }
}

// The built-in exit, registered before any other. A unit's file name is
// fixed up when it is registered (under the SDA lock, before the unit is
// published); here the first unit specification of a filter about to be
// created is fixed up the same way, in the library's copy of the array.
void fixup_exit(uint32_t changes, void **argument, RAS1_notification_t *note) {
    if ((changes & RAS1_CHANGE_FILTER) == 0 || note->specs == nullptr) return;
    auto *cvt = static_cast<WXRRA_cvt_t *>(*argument);
    for (uint64_t i = 0; i < note->count; ++i) {
        RAS1_filter_spec_t &spec = note->specs[i];
        if (spec.type != RAS1_SPEC_UNIT) continue;
        if (spec.text == nullptr || spec.length == 0) return;
        const std::string_view name = WXRRA_FixupFilename({spec.text, spec.length});
        char small[256];
        char *lower =
            name.size() <= sizeof small ? small : static_cast<char *>(std::malloc(name.size()));
        if (lower == nullptr) {
            // The directories are dropped without a copy; only the case stays.
            spec.text = name.data();
            spec.length = static_cast<uint32_t>(name.size());
            return;
        }
        std::memcpy(lower, name.data(), name.size());
        BSS1_ToLower(lower, static_cast<uint32_t>(name.size()));
        const WXRRA_spe_t *interned = WXRRA_NewString(cvt, lower, name.size());
        if (lower != small) std::free(lower);
        spec.text = interned->text;
        spec.length = static_cast<uint32_t>(interned->length);
        return;
    }
}

// Copies `text` into process storage; null when there is none.
const char *keep(std::string_view text) {
    if (text.empty()) return nullptr;
    auto *copy = static_cast<char *>(BSS1_ProcessStg(text.size(), BSS1_STG_UNALIGNED));
    if (copy != nullptr) std::memcpy(copy, text.data(), text.size());
    return copy;
}

// Joins `parts` into one terminated text in process storage; null when there
// is none.
const char *keep_joined(std::initializer_list<std::string_view> parts) {
    uint64_t length = 0;
    for (std::string_view p : parts)
        length += p.size();
    auto *copy = static_cast<char *>(BSS1_ProcessStg(length + 1, BSS1_STG_UNALIGNED));
    if (copy == nullptr) return nullptr;
    char *at = copy;
    for (std::string_view p : parts) {
        std::memcpy(at, p.data(), p.size());
        at += p.size();
    }
    return copy;
}

// ---- the default log setting ------------------------------------------------

constexpr uint64_t info_room = 512;
constexpr uint64_t start_room = 64;

// The default's settings; they go into its text as well.
constexpr uint32_t default_count = 5;
constexpr uint32_t default_width = 2;
constexpr uint64_t default_limit = 8;
constexpr uint64_t default_preserve = 1;
constexpr uint32_t default_maxfiles = 32;

// Characters that scan as part of a file name without quotes.
bool plain_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_@#$:.\\/-~", c) != nullptr;
}

// The quote that can enclose `value`: '"', or the apostrophe when the value
// holds a '"' and no apostrophe. (A value with both is shown in '"' quotes;
// the default is applied from its parts, never from its text.)
std::string_view quote_for(std::string_view value) {
    return value.find('"') != std::string_view::npos && value.find('\'') == std::string_view::npos
               ? "'"
               : "\"";
}

// Cuts the base name of a log target to the process name of the default:
// at the last '_' when the first and the last '_' are three characters
// apart, else before a single ".log" extension; empty when neither applies.
std::string_view target_process_name(std::string_view base) {
    const size_t first = base.find('_');
    const size_t last = base.rfind('_');
    if (first != std::string_view::npos && last == first + 3) return base.substr(0, last);
    const size_t dot = base.find('.');
    if (dot != std::string_view::npos && base.find('.', dot + 1) == std::string_view::npos &&
        base.size() - dot == 4 && BSS1_Match(base.data() + dot, ".log", 4) == 0)
        return base.substr(0, dot);
    return {};
}

// Builds the default log setting: the directory and process name
// from the home directory and process name (or from the log target of
// WXR_RAS1), and names unique to the process, stamped with its start time
// and process id. Without either there is no default, or, for a target
// that cannot be cut to a process name, the target itself is the default.
void build_default(WXRRA_cvt_t *cvt) {
    char home[info_room];
    char process[info_room];
    const uint64_t home_length = BSS1_Info(BSS1_INFO_SYSPDQHOME, home, sizeof home);
    const uint64_t process_length = BSS1_Info(BSS1_INFO_SYSPDQPROCESS, process, sizeof process);

    const char *directory = nullptr;
    std::string_view name;
    if (home_length != 0 && home_length < info_room && process_length != 0 &&
        process_length < info_room) {
        const char *logs = BSS1_LocateEnv("PDQ_LOGS=LOGSHOME");
        if (logs != nullptr && *logs != '\0') {
            directory = keep_joined({logs, "/"});
        } else {
            directory = keep_joined({std::string_view(home, home_length), "/logs/"});
            if (directory != nullptr) {
                const char *made = keep_joined({std::string_view(home, home_length), "/logs"});
                if (made != nullptr) mkdir(made, 0755); // an existing one is fine
            }
        }
        name = std::string_view(process, process_length);
    } else if (cvt->log_target != nullptr) {
        const std::string_view target(cvt->log_target, cvt->log_target_length);
        const WXRRA_name_parts_t parts = WXRRA_SplitFilename(target);
        const std::string_view dir = parts.part[WXRRA_DIRECTORY];
        name = target_process_name(target.substr(dir.size()));
        if (name.empty()) {
            // The target itself, a single file that never rotates.
            auto *spec =
                static_cast<WXRRA_log_spec_t *>(BSS1_ProcessStg(sizeof(WXRRA_log_spec_t), 0));
            if (spec == nullptr) return;
            spec->names[0] = target;
            spec->name_count = 1;
            bool needs_quotes = false;
            for (char c : target)
                needs_quotes = needs_quotes || !plain_name_character(c);
            const std::string_view q = needs_quotes ? quote_for(target) : "";
            cvt->default_text = keep_joined({q, target, q});
            if (cvt->default_text != nullptr) cvt->default_spec = spec;
            return;
        }
        directory = keep_joined({dir});
    } else {
        return;
    }
    if (directory == nullptr || name.data() == nullptr) return;

    char start[start_room];
    char pid[start_room];
    const uint64_t start_length = BSS1_Info(BSS1_INFO_SYSUTCSTART, start, sizeof start);
    const uint64_t pid_length = BSS1_Info(BSS1_INFO_SYSPID, pid, sizeof pid);
    const std::string_view stamp_start(start, start_length < start_room ? start_length : 0);
    const std::string_view stamp_pid(pid, pid_length < start_room ? pid_length : 0);

    const char *pattern = keep_joined({directory, name, "_", stamp_start, "_", stamp_pid, "-.log"});
    const char *inventory = keep_joined({directory, name, ".inv"});
    auto *spec = static_cast<WXRRA_log_spec_t *>(BSS1_ProcessStg(sizeof(WXRRA_log_spec_t), 0));
    if (pattern == nullptr || inventory == nullptr || spec == nullptr) return;
    spec->names[0] = pattern;
    spec->name_count = 1;
    spec->inventory = inventory;
    spec->has_count = true;
    spec->count = default_count;
    spec->width = default_width;
    spec->has_limit = true;
    spec->limit = default_limit;
    spec->has_preserve = true;
    spec->preserve = default_preserve;
    spec->has_maxfiles = true;
    spec->maxfiles = default_maxfiles;
    const std::string_view pq = quote_for(pattern);
    const std::string_view iq = quote_for(inventory);
    cvt->default_text = keep_joined({pq, pattern, pq, " count=05 inven=", iq, inventory, iq,
                                     " limit=8 preserve=1 maxfiles=32"});
    if (cvt->default_text != nullptr) cvt->default_spec = spec;
}

// ---- applying a log setting -------------------------------------------------

constexpr uint64_t megabyte = 1048576;
constexpr uint64_t list_limit = 4 * megabyte;
// A name's reserve: the switch message that closes a file.
constexpr uint64_t switch_reserve = 37;

// BSS1_PrintFormat with the library's directives ('*' takes a 64-bit value).
void print(BSS1_format_t *stream, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    BSS1_ProcessFormat(stream, format, arguments);
    va_end(arguments);
}

char *copy_text(std::string_view text) {
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void no_storage(BSS1_format_t *stream, std::string_view text) {
    print(stream, "WXR_RAS1_LOG; No storage for string \"%.*s\"\n",
          static_cast<int64_t>(text.size()), text.data());
}

// The names of a log setting, made: a pattern numbered `count` times, or
// the names as given. Heap texts; false (after a diagnostic, nothing kept)
// when there is no storage.
struct made_names_t {
    char *names[WXRRA_LOG_NAMES] = {};
    uint32_t count = 0;
    uint64_t longest = 0;
    char *pattern = nullptr;

    made_names_t() = default;
    made_names_t(const made_names_t &) = delete;
    made_names_t &operator=(const made_names_t &) = delete;
    ~made_names_t() {
        for (char *n : names)
            std::free(n);
        std::free(pattern);
    }
};

bool make_names(BSS1_format_t *stream, const WXRRA_log_spec_t &spec, made_names_t &made) {
    if (spec.has_count && spec.name_count == 1) {
        const std::string_view pattern = spec.names[0];
        made.pattern = copy_text(pattern);
        if (made.pattern == nullptr) {
            no_storage(stream, pattern);
            return false;
        }
        const uint64_t size = pattern.size() + spec.width + 1;
        // The number, written "%0*u", replaces the pattern's stem.
        char *number = static_cast<char *>(std::malloc(spec.width + 1));
        if (number == nullptr) {
            no_storage(stream, pattern);
            return false;
        }
        for (uint32_t i = 0; i < spec.count; ++i) {
            char *name = static_cast<char *>(std::malloc(size));
            if (name == nullptr) {
                std::free(number);
                no_storage(stream, pattern);
                return false;
            }
            std::snprintf(number, spec.width + 1, "%0*u", static_cast<int>(spec.width), i + 1);
            WXRRA_MakeFilename(name, size, pattern.data(), pattern.size(), number, spec.width);
            made.names[made.count++] = name;
        }
        std::free(number);
        made.longest = pattern.size() + spec.width;
        return true;
    }
    for (uint32_t i = 0; i < spec.name_count; ++i) {
        made.names[i] = copy_text(spec.names[i]);
        if (made.names[i] == nullptr) {
            no_storage(stream, spec.names[i]);
            return false;
        }
        made.count = i + 1;
        if (spec.names[i].size() > made.longest) made.longest = spec.names[i].size();
    }
    return true;
}

// Applies a parsed log setting to the log state: the names, the inventory,
// the limits, then a switch to the set's first file (on a reconfiguration,
// the first after the preserved ones).
uint32_t apply(WXRRA_cvt_t *cvt, BSS1_format_t *stream, const WXRRA_log_spec_t &spec) {
    char *inventory = nullptr;
    if (!spec.inventory.empty()) {
        inventory = copy_text(spec.inventory);
        if (inventory == nullptr) {
            no_storage(stream, spec.inventory);
            return STC1_SystemError;
        }
    }
    const bool count_ignored = spec.has_count && spec.name_count != 1;
    if (count_ignored)
        print(stream, "WXR_RAS1_LOG; COUNT ignored, exactly 1 pattern filename not supplied\n");
    made_names_t made;
    if (!make_names(stream, spec, made)) {
        std::free(inventory);
        return STC1_SystemError;
    }

    bool preserve_set = false;
    bool maxfiles_set = false;
    bool no_inventory = false;
    uint32_t preserve;
    uint32_t maxfiles;
    // The output changes hands only between writes: this thread becomes the
    // writer first.
    WXRRA_ClaimOutput(cvt);
    {
        WXRSS_LockGuard guard(cvt->log_lock);
        if (inventory != nullptr) {
            std::free(cvt->inventory);
            cvt->inventory = inventory;
        }
        const uint32_t n = made.count;
        // A preserve kept from before is checked against the new names too.
        uint64_t wanted = spec.has_preserve ? spec.preserve : cvt->preserve;
        if (wanted >= n) {
            wanted = n - 1;
            preserve_set = true;
        }
        preserve = static_cast<uint32_t>(wanted);

        if (made.longest > cvt->longest_name)
            cvt->longest_name =
                made.longest < UINT32_MAX ? static_cast<uint32_t>(made.longest) : UINT32_MAX;
        const uint64_t limit = spec.has_limit ? spec.limit * megabyte : n > 1 ? list_limit : 0;
        cvt->size_limit = limit;
        if (limit != 0) {
            const uint64_t reserve = cvt->longest_name + switch_reserve;
            cvt->reset_value = limit > reserve ? limit - reserve : 0;
        }

        maxfiles = spec.has_maxfiles ? spec.maxfiles : cvt->maxfiles;
        if (cvt->inventory != nullptr && maxfiles < n) {
            maxfiles = n;
            maxfiles_set = true;
        } else if (maxfiles != 0 && cvt->inventory == nullptr) {
            maxfiles = 0;
            no_inventory = true;
        }
        cvt->maxfiles = maxfiles;

        const bool configured_before = cvt->name_count != 0;
        for (uint32_t i = 0; i < WXRRA_LOG_NAMES; ++i) {
            std::free(cvt->log_names[i]);
            cvt->log_names[i] = made.names[i];
            made.names[i] = nullptr;
        }
        std::free(cvt->pattern);
        cvt->pattern = made.pattern;
        made.pattern = nullptr;
        cvt->name_count = n;
        cvt->current_name = static_cast<uint16_t>(n - 1);
        cvt->preserve = preserve;
        WXRRA_SwitchLog(cvt, configured_before ? WXRRA_switch::wrap : WXRRA_switch::in_order);
    }
    WXRRA_ReleaseOutput(cvt);
    if (preserve_set) print(stream, "WXR_RAS1_LOG; Set PRESERVE to %u\n", preserve);
    if (maxfiles_set) print(stream, "WXR_RAS1_LOG; Set MAXFILES to %u\n", maxfiles);
    if (no_inventory) print(stream, "WXR_RAS1_LOG; No inventory file, MAXFILES ignored\n");
    return STC1_Success;
}

// The handler of WXR_RAS1_LOG: parses the setting (the default comes
// back as its text and is applied from its parts) and applies it.
uint32_t configure_logging(BSS1_format_t *stream, const char *, void *state, const char *text,
                           uint64_t length) {
    if (text == nullptr || length == 0) return STC1_Success;
    auto *cvt = static_cast<WXRRA_cvt_t *>(state);
    uint32_t status;
    if (cvt->default_text != nullptr && std::string_view(text, length) == cvt->default_text) {
        status = apply(cvt, stream, *cvt->default_spec);
    } else {
        WXRRA_log_spec_t spec;
        LEX1_list_t *tree = nullptr;
        status = WXRRA_ParseLog(stream, text, length, &spec, &tree);
        if (status == STC1_Success) status = apply(cvt, stream, spec);
        if (tree != nullptr) LEX1_FreeArgList(tree);
    }
    BSS1_FlushFormat(stream);
    return status;
}

void new_cvt(void *state) {
    auto *cvt = static_cast<WXRRA_cvt_t *>(state);
    check_byte_order();

    BSS1_InitializeLock(&cvt->lock);
    BSS1_InitializeLock(&cvt->string_lock);
    BSS1_InitializeLock(&cvt->log_lock);
    cvt->switch_format = "\n\n****** switching log to %s ******\n";
    cvt->sda = WXRRA_SDA();
    cvt->class_table = WXRRA_ClassTable;
    WXRSS_RingInit(&cvt->stores);
    WXRSS_RingInit(&cvt->filters);
    cvt->block_size = WXRRA_BLOCK_SIZE;
    cvt->block_pointers = WXRRA_BLOCK_POINTERS;
    cvt->next_identifier = 1;

    // The capture ring is shorter when process storage runs out.
    WXRRA_capture_t *first = nullptr;
    WXRRA_capture_t *last = nullptr;
    for (uint32_t i = 0; i < WXRRA_CAPTURE_SLOTS; ++i) {
        auto *slot = static_cast<WXRRA_capture_t *>(BSS1_ProcessStg(sizeof(WXRRA_capture_t), 0));
        if (slot == nullptr) break;
        if (first == nullptr) first = slot;
        if (last != nullptr) last->next = slot;
        last = slot;
        ++cvt->capture_slots;
    }
    if (last != nullptr) last->next = first;
    cvt->capture = first;

    std::atomic_ref(cvt->output_fd).store(STDOUT_FILENO, std::memory_order_release);
    for (int32_t &fd : cvt->discarded)
        fd = -1;

    static WXRRA_exit_node_t fixup_node;
    fixup_node = {nullptr, fixup_exit, cvt};
    std::atomic_ref(cvt->exit_list).store(&fixup_node, std::memory_order_release);

    // WXR_RAS1 is read untraced: BSS1_GetEnv has a trace point, which would
    // come back here. The setting is the text before its last '>', the log
    // target what follows it.
    const char *value = BSS1_LocateEnv("WXR_RAS1");
    std::string_view setting = value != nullptr ? value : "";
    const size_t arrow = setting.rfind('>');
    if (arrow != std::string_view::npos) {
        const char *cursor = setting.data() + arrow + 1;
        auto remaining = static_cast<uint32_t>(setting.size() - arrow - 1);
        const char *token = nullptr;
        uint32_t token_length = 0;
        if (BSS1_Tokenize(&cursor, &remaining, &token, &token_length, nullptr) == STC1_Success) {
            cvt->log_target = keep({token, token_length});
            if (cvt->log_target != nullptr) cvt->log_target_length = token_length;
        }
        setting = setting.substr(0, arrow);
    }

    build_default(cvt);
    // The handler scans under the configuration lock: the scanner's process
    // state is built first (every LEX1 call does so, a refused handle too),
    // so that no one-time initialisation starts under that lock.
    LEX1_Character(LEX1_handle_t{}, 0, nullptr, nullptr);
    BSS1_ConfigRegister("WXR_RAS1_LOG", cvt->default_text, configure_logging, cvt);

    if (!setting.empty()) WXRRA_ParseString(cvt, nullptr, setting.data(), setting.size());
    WXRRA_QueueRegistration(cvt);
}

void delete_cvt(void *state) {
    WXRRA_Advance(static_cast<WXRRA_cvt_t *>(state));
}

constinit BSS1_descriptor_t WXRRA_cvt_t_BSS1__P =
    BSS1_DESCRIPTOR_INIT(sizeof(WXRRA_cvt_t), new_cvt, delete_cvt);

} // namespace

BSS1_descriptor_t WXRRA_cvt_t_ptr_BSS1__P = BSS1_DESCRIPTOR_INIT(0, WXRRA_LocateCVT, nullptr);

void WXRRA_LocateCVT(void *cell) {
    *static_cast<void **>(cell) = BSS1_ResolveProcess(&WXRRA_cvt_t_BSS1__P, "wxrralc", __LINE__);
}

WXRRA_sda_t *WXRRA_SDA() {
    BSS1_InitializeOnce(&sda_once, NewSDA, nullptr, "wxrralc", 901);
    return &sda_record;
}

// ---- file names ------------------------------------------------------------------

WXRRA_name_parts_t WXRRA_SplitFilename(std::string_view name) {
    WXRRA_name_parts_t parts{};
    // From the end: the extension, then the directory, then the prefix.
    size_t end = name.size();
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && name.find_first_of("-/", dot) == std::string_view::npos) {
        parts.part[WXRRA_EXTENSION] = name.substr(dot);
        end = dot;
    }
    const size_t slash = name.substr(0, end).rfind('/');
    const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    parts.part[WXRRA_DIRECTORY] = name.substr(0, begin);
    const size_t dash = name.substr(0, end).rfind('-');
    const size_t stem = dash == std::string_view::npos || dash < begin ? begin : dash + 1;
    parts.part[WXRRA_PREFIX] = name.substr(begin, stem - begin);
    parts.part[WXRRA_STEM] = name.substr(stem, end - stem);
    parts.part[WXRRA_RESERVED] = name.substr(0, 0);
    return parts;
}

uint32_t WXRRA_MakeFilename(char *out, uint64_t size, const char *name, uint64_t name_length,
                            const char *templ, uint64_t templ_length) {
    if (name_length == UINT64_MAX) name_length = name != nullptr ? std::strlen(name) : 0;
    if (templ_length == UINT64_MAX) templ_length = templ != nullptr ? std::strlen(templ) : 0;
    const WXRRA_name_parts_t from = WXRRA_SplitFilename({name, name_length});
    const WXRRA_name_parts_t over = WXRRA_SplitFilename({templ, templ_length});
    uint64_t used = 0;
    for (uint32_t i = 0; i < WXRRA_NAME_PARTS; ++i) {
        const std::string_view p = over.part[i].empty() ? from.part[i] : over.part[i];
        if (p.size() >= size - used) {
            if (size != 0) out[0] = '\0';
            return WXRRA_NAME_TOO_LONG;
        }
        if (!p.empty()) std::memcpy(out + used, p.data(), p.size());
        used += p.size();
    }
    if (used >= size) return WXRRA_NAME_TOO_LONG;
    out[used] = '\0';
    return 0;
}

// ---- the log setting's grammar ---------------------------------------------------

namespace {

constexpr const char *log_keywords[] = {"inventory", "limit", "maxfiles", "count", "preserve"};
enum log_keyword : uint32_t {
    kw_inventory,
    kw_limit,
    kw_maxfiles,
    kw_count,
    kw_preserve,
    kw_count_of
};
static_assert(sizeof log_keywords / sizeof *log_keywords == kw_count_of);
constexpr const char *log_keyword_names[] = {"INVENTORY", "LIMIT", "MAXFILES", "COUNT", "PRESERVE"};

// Bytes that scan as part of a file name: the name class, in place of
// their operator (or escape) class.
constexpr char file_name_characters[] = ":.\\/$-#~";
constexpr uint16_t file_name_class = LEX1_CLASS_NAME;

// The limit is kept in bytes: 2^44 megabytes would not fit.
constexpr uint64_t limit_bound = uint64_t{1} << 44;

enum class number_t { valid, not_numeric, too_large };

// A decimal number of at most `bound`; larger ones saturate at bound + 1.
number_t read_number(std::string_view text, uint64_t bound, uint64_t *value) {
    if (text.empty()) return number_t::not_numeric;
    uint64_t v = 0;
    bool over = false;
    for (char c : text) {
        if (c < '0' || c > '9') return number_t::not_numeric;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (!over && v <= (bound - digit) / 10)
            v = v * 10 + digit;
        else
            over = true;
    }
    *value = over ? bound + 1 : v;
    return over || v > bound ? number_t::too_large : number_t::valid;
}

std::string_view text_of(const LEX1_arg_t *arg) {
    return {arg->data.text, arg->length};
}

uint32_t lex_failure(BSS1_format_t *stream, const char *call, int32_t line, uint32_t status) {
    print(stream, "WXR_RAS1_LOG; %s(%d): %s(%u)\n", "wxrralc", line, call, status);
    return STC1_SystemError;
}

} // namespace

uint32_t WXRRA_ParseLog(BSS1_format_t *stream, const char *text, uint64_t length,
                        WXRRA_log_spec_t *spec, LEX1_list_t **tree) {
    *spec = WXRRA_log_spec_t{};
    *tree = nullptr;
    // A value is a text: it ends at a zero byte, which no file name holds.
    length = text != nullptr ? strnlen(text, length) : 0;

    LEX1_handle_t scanner;
    uint32_t rc = LEX1_New(&scanner, 0, nullptr, nullptr);
    if (rc != LEX1_Success) return lex_failure(stream, "LEX1_New", __LINE__, rc);
    for (const char *c = file_name_characters; *c != '\0'; ++c)
        LEX1_Character(scanner, static_cast<unsigned char>(*c), &file_name_class, nullptr);
    rc = LEX1_String(scanner, text, length);
    if (rc != LEX1_Success) {
        LEX1_Delete(&scanner);
        return lex_failure(stream, "LEX1_String", __LINE__, rc);
    }
    rc = LEX1_ArgList(scanner, tree);
    LEX1_Delete(&scanner);
    if (rc != LEX1_Success) return lex_failure(stream, "LEX1_ArgList", __LINE__, rc);

    LEX1_arg_t *positional[1] = {};
    LEX1_arg_t *keywords[kw_count_of] = {};
    uint32_t positional_count = 1;
    uint32_t keyword_count = kw_count_of;
    rc = LEX1_Parse(stream, *tree, LEX1_PARSE_ALL | LEX1_PARSE_LISTS, 1, &positional_count,
                    positional, 0, &keyword_count, keywords, log_keywords);
    if (rc != LEX1_Success) return lex_failure(stream, "LEX1_Parse", __LINE__, rc);

    // One file name, or a parenthesised list of 1 to 16.
    const LEX1_arg_t *names = positional[0];
    if (names->type == LEX1_ARG_LIST) {
        const LEX1_list_t *list = names->data.list;
        if (list->count == 0 || list->count > WXRRA_LOG_NAMES) {
            print(stream, "WXR_RAS1_LOG;  Filename count out of range: 0 < %u < %u\n",
                  static_cast<uint32_t>(list->count < UINT32_MAX ? list->count : UINT32_MAX),
                  WXRRA_LOG_NAMES + 1);
            return STC1_SystemError;
        }
        for (const LEX1_arg_t *a = list->first; a != nullptr; a = a->next) {
            if (a->type != LEX1_ARG_TOKEN) {
                print(stream, "WXR_RAS1_LOG; Syntax error in filename list\n");
                return STC1_SystemError;
            }
            spec->names[spec->name_count++] = text_of(a);
        }
    } else {
        spec->names[spec->name_count++] = text_of(names);
    }

    // A value in parentheses reaches its slot as a list.
    for (uint32_t k = 0; k < kw_count_of; ++k) {
        if (keywords[k] != nullptr && keywords[k]->type != LEX1_ARG_TOKEN) {
            print(stream, "WXR_RAS1_LOG; %s takes one value\n", log_keyword_names[k]);
            return STC1_SystemError;
        }
    }
    if (const LEX1_arg_t *a = keywords[kw_inventory]) spec->inventory = text_of(a);
    uint64_t value = 0;
    if (const LEX1_arg_t *a = keywords[kw_limit]) {
        switch (read_number(text_of(a), limit_bound - 1, &value)) {
        case number_t::not_numeric:
            print(stream, "WXR_RAS1_LOG; LIMIT is  non-numeric: %s\n", a->data.text);
            return STC1_SystemError;
        case number_t::too_large:
            print(stream, "WXR_RAS1_LOG; LIMIT out of range: 0 <= %s < %llu\n", a->data.text,
                  static_cast<unsigned long long>(limit_bound));
            return STC1_SystemError;
        case number_t::valid:
            spec->has_limit = true;
            spec->limit = value;
        }
    }
    if (const LEX1_arg_t *a = keywords[kw_maxfiles]) {
        switch (read_number(text_of(a), UINT32_MAX, &value)) {
        case number_t::not_numeric:
            print(stream, "WXR_RAS1_LOG; MAXFILES is non-numeric: %s\n", a->data.text);
            return STC1_SystemError;
        case number_t::too_large:
            print(stream, "WXR_RAS1_LOG; MAXFILES out of range: 0 <= %s <= %u\n", a->data.text,
                  UINT32_MAX);
            return STC1_SystemError;
        case number_t::valid:
            spec->has_maxfiles = true;
            spec->maxfiles = static_cast<uint32_t>(value);
        }
    }
    if (const LEX1_arg_t *a = keywords[kw_count]) {
        if (read_number(text_of(a), UINT64_MAX - 1, &value) == number_t::not_numeric) {
            print(stream, "WXR_RAS1_LOG; COUNT is non-numeric: %s\n", a->data.text);
            return STC1_SystemError;
        }
        if (value == 0) {
            print(stream, "WXR_RAS1_LOG; COUNT out of range: 0 < %s\n", a->data.text);
            return STC1_SystemError;
        }
        if (value > WXRRA_LOG_NAMES) {
            value = WXRRA_LOG_NAMES;
            spec->count_limited = true;
            print(stream, "WXR_RAS1_LOG; COUNT limited to maximum value: %u\n", WXRRA_LOG_NAMES);
        }
        spec->has_count = true;
        spec->count = static_cast<uint32_t>(value);
        spec->width = static_cast<uint32_t>(a->length < UINT32_MAX ? a->length : UINT32_MAX);
    }
    if (const LEX1_arg_t *a = keywords[kw_preserve]) {
        if (read_number(text_of(a), UINT64_MAX - 1, &value) == number_t::not_numeric) {
            print(stream, "WXR_RAS1_LOG; PRESERVE is non-numeric: %s\n", a->data.text);
            return STC1_SystemError;
        }
        spec->has_preserve = true;
        spec->preserve = value;
    }
    return STC1_Success;
}
