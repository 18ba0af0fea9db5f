// SPDX-License-Identifier: Apache-2.0
// The RVT: its construction at first use, the RES1_DEBUG configuration
// variable and the res1 command.
#include "res/internal.h"
#include "runtime/internal.h"

#include "crf1.h"

#include <cstdlib>
#include <cstring>

WXRRE_UNIT("wxrre0i");

namespace {

// The geometry of handles and pages, derived as the table's layout demands:
// slots are the RCB's size raised to a power of two, a page is 1 KiB, and
// two thirds of a handle's bits (rounded down) hold the page and slot.
constexpr uint64_t slot_size = std::bit_ceil(sizeof(WXRRE_rcb_t));
constexpr uint64_t page_bits = 10;
constexpr uint64_t page_size = uint64_t{1} << page_bits;
constexpr uint64_t handle_bits = 32;
constexpr uint64_t index_bits = handle_bits / 3 * 2;
constexpr uint64_t slot_bits = page_bits - std::countr_zero(slot_size);
constexpr uint64_t page_number_bits = index_bits - slot_bits;
static_assert(slot_size < page_size);
static_assert(slot_bits < index_bits - 1);

constexpr uint64_t per_page = uint64_t{1} << slot_bits;
constexpr uint64_t page_limit = uint64_t{1} << page_number_bits;
constexpr uint32_t active = uint32_t{1} << index_bits;
static_assert(slot_size == 64 && per_page == 16 && page_limit == 65536);
static_assert(active == RES1_HANDLE_ACTIVE && per_page - 1 == RES1_HANDLE_SLOT &&
              (page_limit - 1) << slot_bits == RES1_HANDLE_PAGE);

constexpr char debug_variable[] = "RES1_DEBUG";

// The first type, newest first, named exactly `length` bytes of `word`,
// letter case ignored. Lock held.
WXRRE_type_t *find_type(WXRRE_rvt_t *rvt, const char *word, uint64_t length) {
    for (WXRRE_type_t *t = rvt->types; t != nullptr; t = t->next)
        if (t->name_length == length &&
            BSS1_Match(t->name, word, static_cast<uint32_t>(length)) == 0)
            return t;
    return nullptr;
}

// Calls `visit` for every RCB of every allocated page whose handle is active.
// Lock held.
template <typename Visit> void for_each_active(WXRRE_rvt_t *rvt, Visit visit) {
    for (uint64_t page = 0; page < rvt->page_count; ++page)
        for (uint64_t slot = 0; slot < rvt->per_page; ++slot) {
            auto *rcb = reinterpret_cast<WXRRE_rcb_t *>(rvt->pages[page] + slot * rvt->slot_size);
            if ((WXRRE_HandleOf(WXRRE_Word(rcb).load(std::memory_order_acquire)) & rvt->active) !=
                0)
                visit(rcb);
        }
}

// set_debug's entry record; do_registration syncs it before the variable's
// first value reaches set_debug.
RAS1_ENTRY(set_debug_trace, "set_debug", RAS1_PRIVATE);

uint32_t set_debug(BSS1_format_t *, const char *, void *argument, const char *value,
                   uint64_t length) {
    auto *rvt = static_cast<WXRRE_rvt_t *>(argument);
    {
        WXRSS_LockGuard guard(rvt->lock);
        for (WXRRE_type_t *t = rvt->types; t != nullptr; t = t->next)
            std::atomic_ref(t->debug).store(0, std::memory_order_relaxed);
        for_each_active(rvt, [](WXRRE_rcb_t *rcb) {
            WXRRE_Word(rcb).fetch_and(~(uint64_t{WXRRE_STATE_DEBUG} << 32),
                                      std::memory_order_acq_rel);
        });
        const char *cursor = value;
        uint32_t remaining = static_cast<uint32_t>(length);
        const char *word = nullptr;
        uint32_t word_length = 0;
        while (BSS1_Tokenize(&cursor, &remaining, &word, &word_length, nullptr) == STC1_Success) {
            WXRRE_type_t *t = find_type(rvt, word, word_length);
            if (t == nullptr) continue;
            std::atomic_ref(t->debug).store(1, std::memory_order_relaxed);
            const WXRRE_identity_t id = WXRRE_IdentityOf(t->rcb);
            RAS1_Printf(&set_debug_trace, __LINE__, WXRRE_IDENTITY ", debug active\n",
                        WXRRE_IDENTITY_ARGUMENTS(id));
        }
    }
    if (length != 0 && (RAS1_FLAGS(set_debug_trace) & RAS1_ANY) != 0)
        RAS1_Printf(&set_debug_trace, __LINE__, "RES1_DEBUG is now \"%.*s\", RVT=%p\n",
                    static_cast<int64_t>(length), value, static_cast<void *>(rvt));
    return 0;
}

uint32_t show_status(LEX1_list_t *arguments, BSS1_format_t *stream, CRF1_context_t *context) {
    auto *rvt = static_cast<WXRRE_rvt_t *>(context->manager_context);
    BSS1_PrintFormat(stream,
                     "%16s: %-12lu%16s: %-12lu%16s: %-12lu\n"
                     "%16s: %-12lu%16s: %-12lu%16s: %-12lu\n"
                     "%16s: %-12lX%16s: %-12lX\n",
                     "Index", std::atomic_ref(rvt->page_count).load(std::memory_order_acquire),
                     "Page", rvt->page_size, "Size", rvt->slot_size, "PerPage", rvt->per_page,
                     "IndexLimit", rvt->page_limit, "IndexOffset", rvt->page_shift, "ActiveHandle",
                     uint64_t{rvt->active}, "InitHandle", uint64_t{rvt->initial});

    WXRSS_LockGuard guard(rvt->lock);
    if (arguments == nullptr || arguments->first == nullptr) {
        for (WXRRE_type_t *t = rvt->types; t != nullptr; t = t->next) {
            const WXRRE_identity_t id = WXRRE_IdentityOf(t->rcb);
            BSS1_PrintFormat(stream,
                             WXRRE_IDENTITY ", debug=%d, pendingDestroy=%u, activeResources=%u\n",
                             WXRRE_IDENTITY_ARGUMENTS(id),
                             std::atomic_ref(t->debug).load(std::memory_order_relaxed),
                             t->pending_destroy, t->active_resources);
        }
        return 0;
    }
    for (LEX1_arg_t *a = arguments->first; a != nullptr; a = a->next) {
        if (a->type == LEX1_ARG_LIST) continue;
        const int64_t length = static_cast<int64_t>(a->length);
        WXRRE_type_t *t = find_type(rvt, a->data.text, a->length);
        if (t == nullptr) {
            BSS1_PrintFormat(stream, "%.*s not found\n", length, a->data.text);
        } else if (t->active_resources == 0) {
            BSS1_PrintFormat(stream, "%.*s has no active resources\n", length, a->data.text);
        } else {
            for_each_active(rvt, [&](WXRRE_rcb_t *rcb) {
                if (rcb->type != t) return;
                const WXRRE_identity_t id = WXRRE_IdentityOf(rcb);
                BSS1_PrintFormat(stream, WXRRE_IDENTITY "\n", WXRRE_IDENTITY_ARGUMENTS(id));
            });
        }
    }
    return 0;
}

void do_registration(void *argument) {
    // set_debug runs under the configuration lock, so its trace point must
    // not be the one that builds the trace state: that construction takes
    // the configuration lock itself. Syncing the entry here, with no lock
    // held, builds it first.
    RAS1_FLAGS(set_debug_trace);
    BSS1_ConfigRegister(debug_variable, nullptr, set_debug, argument);
    CRF1_Register(nullptr, show_status, argument, "res1", 0,
                  "Display status of RES1 logical resource manager", 0);
}

// The RVT is built into this cell; it stays null when no storage can be had.
void construct_rvt(void *cell) {
    auto **result = static_cast<WXRRE_rvt_t **>(cell);
    *result = nullptr;
    auto *rvt = static_cast<WXRRE_rvt_t *>(
        BSS1_ProcessStg(sizeof(WXRRE_rvt_t) + page_limit * sizeof(char *), 0));
    if (rvt == nullptr) return;
    char process[64] = {};
    BSS1_Info(BSS1_INFO_SYSPID, process, sizeof process);
    process[sizeof process - 1] = '\0';
    rvt->pages = reinterpret_cast<char **>(rvt + 1);
    rvt->slot_mask = static_cast<uint32_t>(per_page - 1);
    rvt->page_mask = static_cast<uint32_t>(page_limit - 1);
    rvt->active = active;
    rvt->initial = static_cast<uint32_t>(std::atol(process)) << (index_bits + 1);
    rvt->page_size = page_size;
    rvt->slot_size = slot_size;
    rvt->per_page = per_page;
    rvt->page_limit = page_limit;
    rvt->page_shift = slot_bits;
    *result = rvt;
    BSS1_InitializeEpilog(do_registration, rvt);
}

constinit BSS1_descriptor_t rvt_record_BSS1__P = BSS1_DESCRIPTOR_INIT(0, construct_rvt, nullptr);

} // namespace

void WXRRE_Initialize(void *cell) {
    *static_cast<void **>(cell) = bss1_resolve_inline(&rvt_record_BSS1__P, "wxrre0i", __LINE__);
}

constinit BSS1_descriptor_t WXRRE_RVTPTR_t_BSS1__P =
    BSS1_DESCRIPTOR_INIT(0, WXRRE_Initialize, nullptr);
