// SPDX-License-Identifier: Apache-2.0
// The trace state: its pointer cell and descriptor, the synchronisation area,
// and the constructor that builds the state and applies WXR_RAS1.
#include "ras/internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

    cvt->output = stdout;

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
    if (!setting.empty()) WXRRA_ParseString(cvt, nullptr, setting.data(), setting.size());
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
