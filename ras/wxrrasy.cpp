// SPDX-License-Identifier: Apache-2.0
// RAS1_Sync: registration of units and entries, the class computation and
// the cache of each entry's flags; the registration chains; the one-time
// start of tracing and the build notice.
#include "ras/internal.h"

#include <cctype>
#include <cstring>

namespace {

// The static entry of the build notice. It is never synchronised, so its
// unit keeps the name "RAS1" in upper case.
constinit uint32_t notice_init = 1;
constinit RAS1_unit_t notice_unit = {RAS1_UNIT_VERSION,
                                     0,
                                     "RAS1",
                                     4,
                                     __DATE__,
                                     sizeof(__DATE__) - 1,
                                     __TIME__,
                                     sizeof(__TIME__) - 1,
                                     "1.8.1.1",
                                     7,
                                     "WXR",
                                     3,
                                     0,
                                     0,
                                     vzbld00};
constinit RAS1_entry_t notice_entry = {&notice_unit, "VZBLD", 5, 400, &notice_init, 0, 0, 0, {}};

bool same_text(const char *a, const char *b) {
    return std::strcmp(a, b) == 0;
}

// A build record of the same link unit is already on chain 2: the same
// record, or the same component code, driver name and build serial number.
bool known_build(WXRRA_cvt_t *cvt, const BSS1_build_info_t *build) {
    for (WXRRA_mie_t *block = cvt->chains[2]; block != nullptr; block = block->next) {
        for (uint32_t i = 0; i < block->count; ++i) {
            const auto *other = static_cast<const BSS1_build_info_t *>(block->fill[i]);
            if (other == build) return true;
            if (same_text(WXRRA_BuildString(other, 15), WXRRA_BuildString(build, 15)) &&
                same_text(WXRRA_BuildString(other, 17), WXRRA_BuildString(build, 17)) &&
                same_text(WXRRA_BuildString(other, 16), WXRRA_BuildString(build, 16)))
                return true;
        }
    }
    return false;
}

// Points the unit's file name at a fixed-up copy that the library owns (the
// caller's text may be read-only and other threads may be reading it). No
// copy is needed when the name is in lower case already; without storage the
// name keeps its case. The SDA lock is held and the unit is not published.
void fix_unit_name(RAS1_unit_t *unit) {
    const std::string_view name =
        WXRRA_FixupFilename(WXRRA_Text(unit->file_name, unit->file_name_length));
    const char *text = name.data();
    bool upper = false;
    for (char c : name)
        upper = upper || std::tolower(static_cast<unsigned char>(c)) != c;
    if (upper) {
        auto *copy = static_cast<char *>(BSS1_ProcessStg(name.size(), BSS1_STG_UNALIGNED));
        if (copy != nullptr) {
            std::memcpy(copy, name.data(), name.size());
            BSS1_ToLower(copy, static_cast<uint32_t>(name.size()));
            text = copy;
        }
    }
    unit->file_name = name.empty() ? "" : text;
    unit->file_name_length = name.size();
}

// Registers the entry and its unit as needed; returns the changes made and
// the build record to announce, if any.
uint32_t register_entry(WXRRA_cvt_t *cvt, RAS1_entry_t *entry, const BSS1_build_info_t **announce) {
    WXRRA_sda_t *sda = cvt->sda;
    uint32_t changes = 0;
    WXRSS_LockGuard guard(sda->lock);
    std::atomic_ref sync(entry->sync);
    if (sync.load(std::memory_order_relaxed) != &sda->counter) {
        WXRRA_AddMIE(cvt, WXRRA_chain::entries, entry);
        changes |= RAS1_CHANGE_ENTRY;
        sync.store(&sda->counter, std::memory_order_release);
    }
    RAS1_unit_t *unit = entry->unit;
    std::atomic_ref registered(unit->registered);
    if (registered.load(std::memory_order_relaxed) == 0) {
        if (unit->version >= 180 && unit->build_hook != nullptr) {
            const BSS1_build_info_t *build = nullptr;
            unit->build_hook(&build);
            if (build != nullptr && !known_build(cvt, build)) {
                WXRRA_AddMIE(cvt, WXRRA_chain::builds, const_cast<BSS1_build_info_t *>(build));
                *announce = build;
            }
        }
        fix_unit_name(unit);
        WXRRA_AddMIE(cvt, WXRRA_chain::units, unit);
        changes |= RAS1_CHANGE_UNIT;
        registered.store(1, std::memory_order_release);
    }
    return changes;
}

// The flags of an entry whose unit needs `required` for a setting `cls`.
uint32_t flags_for(WXRRA_cvt_t *cvt, uint32_t required, uint32_t cls) {
    uint32_t result;
    if (((required | cls) & RAS1_ANY) != 0)
        result = (required & cls) != 0 ? cls : 0;
    else
        result = (required & ~cls) == 0 ? cls : 0;
    if (result == 0) return 0;
    if (cvt->default_class != 0 || !WXRSS_RingEmpty(&cvt->filters)) return result | RAS1_ANY;
    return result & ~RAS1_ANY;
}

void InitializeRAS1(void *argument) {
    auto *cvt = static_cast<WXRRA_cvt_t *>(argument);
    const BSS1_build_info_t *build = nullptr;
    vzbld00(&build);
    {
        WXRSS_LockGuard guard(cvt->sda->lock);
        WXRRA_AddMIE(cvt, WXRRA_chain::builds, const_cast<BSS1_build_info_t *>(build));
    }
    bool active;
    {
        WXRSS_LockGuard guard(cvt->lock);
        active = cvt->default_class != 0 || !WXRSS_RingEmpty(&cvt->filters);
    }
    if (active) WXRRA_NoticeComponent(build);
}

} // namespace

uint32_t RAS1_Sync(RAS1_entry_t *entry) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrasy", __LINE__);
    RAS1_unit_t *unit = entry->unit;
    {
        // While tracing is suspended nothing is registered and the local
        // sync stays, so the entry synchronises again at its next call.
        WXRSS_LockGuard guard(cvt->lock);
        if (cvt->suspend_count != 0) {
            std::atomic_ref(entry->flags).store(0, std::memory_order_relaxed);
            return 0;
        }
    }
    const uint32_t required = unit->kind | entry->kind;
    BSS1_InitializeOnce(&cvt->init_once, InitializeRAS1, cvt, "wxrrasy", __LINE__);

    const BSS1_build_info_t *announce = nullptr;
    const uint32_t changes = register_entry(cvt, entry, &announce);
    if (changes != 0) {
        RAS1_notification_t note = {sizeof(RAS1_notification_t), unit, entry, nullptr, 0};
        WXRRA_CallExits(cvt, changes, &note);
    }

    // The flags are cached in the critical section that computed them,
    // together with the counter value they were computed for: the counter
    // moves only under this lock, so a change made meanwhile leaves the
    // entry unsynchronised instead of caching half-applied flags under the
    // final counter; and two threads syncing one entry store in lock order.
    uint32_t result = 0;
    {
        WXRSS_LockGuard guard(cvt->lock);
        std::atomic_ref counter(cvt->sda->counter);
        const uint32_t snapshot = counter.load(std::memory_order_relaxed);
        const bool suspended = cvt->suspend_count != 0;
        if (!suspended) result = flags_for(cvt, required, WXRRA_ClassOf(cvt, entry));
        std::atomic_ref(entry->flags).store(result, std::memory_order_relaxed);
        if (!suspended && counter.load(std::memory_order_relaxed) == snapshot)
            std::atomic_ref(entry->local_sync).store(snapshot, std::memory_order_release);
    }

    if (result != 0 && announce != nullptr) WXRRA_NoticeComponent(announce);
    if ((result & RAS1_DETAIL) != 0) {
        if ((changes & RAS1_CHANGE_UNIT) != 0) {
            const std::string_view level = WXRRA_Text(unit->level, unit->level_length);
            const std::string_view date = WXRRA_Text(unit->date, unit->date_length);
            const std::string_view time = WXRRA_Text(unit->time, unit->time_length);
            const std::string_view component = WXRRA_Text(unit->component, unit->component_length);
            // The compiled record's directives take terminated texts.
            char date_text[64], time_text[64], component_text[64];
            auto terminated = [](char *to, std::string_view from) {
                const size_t n = from.size() < 63 ? from.size() : 63;
                std::memcpy(to, from.data(), n);
                to[n] = '\0';
                return to;
            };
            RAS1_Event(entry, static_cast<uint32_t>(entry->line), RAS1_EV_COMPILED,
                       terminated(date_text, date), terminated(time_text, time),
                       static_cast<int64_t>(level.size()), level.data(),
                       terminated(component_text, component));
        }
        char names[256];
        uint32_t size = sizeof names;
        RAS1_QueryClassName(result & ~RAS1_ANY, names, &size);
        RAS1_Event(entry, static_cast<uint32_t>(entry->line), RAS1_EV_CLASSES,
                   static_cast<int64_t>(size), static_cast<int64_t>(size), names);
    }
    return result;
}

void WXRRA_AddMIE(WXRRA_cvt_t *cvt, WXRRA_chain chain, void *object) {
    WXRRA_mie_t *&head = cvt->chains[static_cast<uint32_t>(chain)];
    if (head == nullptr || head->count >= cvt->block_pointers) {
        auto *block = static_cast<WXRRA_mie_t *>(BSS1_ProcessStg(cvt->block_size, 0));
        if (block == nullptr) return;
        block->next = head;
        block->fill = reinterpret_cast<void **>(reinterpret_cast<char *>(block) + cvt->block_size);
        head = block;
    }
    *--head->fill = object;
    ++head->count;
}

const char *WXRRA_BuildString(const BSS1_build_info_t *build, uint32_t index) {
    if (build == nullptr || build->info_strings == nullptr || index >= build->info_count) return "";
    const char *text = build->info_strings[index];
    return text != nullptr ? text : "";
}

void WXRRA_NoticeComponent(const BSS1_build_info_t *build) {
    RAS1_Printf(&notice_entry, 400, "\n%12s: %s\n%12s: %s/%s.%s\n%12s: %s %s\n%12s: %s\n",
                "Component", WXRRA_BuildString(build, 15), "Driver", WXRRA_BuildString(build, 17),
                WXRRA_BuildString(build, 16), WXRRA_BuildString(build, 14), "Timestamp",
                WXRRA_BuildString(build, 0), WXRRA_BuildString(build, 1), "Target",
                WXRRA_BuildString(build, 4));
}

std::string_view WXRRA_FixupFilename(std::string_view text) {
    for (;;) {
        size_t at = text.find('/');
        if (at == std::string_view::npos) at = text.find('\\');
        if (at == std::string_view::npos || at + 1 >= text.size()) break;
        text.remove_prefix(at + 1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string_view WXRRA_UnitName(WXRRA_cvt_t *cvt, RAS1_unit_t *unit) {
    // A registered unit's name never changes again; before that it may be
    // rewritten by a registration on another thread, under the SDA lock.
    if (std::atomic_ref(unit->registered).load(std::memory_order_acquire) != 0)
        return WXRRA_Text(unit->file_name, unit->file_name_length);
    WXRSS_LockGuard guard(cvt->sda->lock);
    return WXRRA_Text(unit->file_name, unit->file_name_length);
}
