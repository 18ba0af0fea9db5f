// SPDX-License-Identifier: Apache-2.0
// Handle slots: the check behind every handle that callers hold by value and
// may copy (scanners, trees, directory lists).
//
// A slot is never freed, so whatever a caller still holds can always be
// checked against it. A handle is one 64-bit word: the slot's generation in
// the high half and the slot number plus one in the low half (0 is never a
// handle). Closing a handle moves its slot to the next generation, so every
// copy of the closed handle fails the check from then on, even after the slot
// has been given to a new object. A slot whose generation would wrap is
// retired instead of reused.
//
// Open and close take the table's lock; a check takes none (it reads the
// slot's tag, the object and the tag again). A check that races with a close
// of the same handle is a use racing with a delete, which the caller must not
// do; it still reads only memory that stays valid.
#pragma once

#include "bss1.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

// What a slot holds, so that a handle of one family is refused by another.
enum class WXRSS_handle_kind : uint32_t {
    scanner = 1,
    tree = 2,
    list = 3,
};

struct WXRSS_handle_slot_t {
    // generation << 32 | kind while the slot is live, generation << 32 while
    // it is free; 0 before its first use.
    std::atomic<uint64_t> tag;
    std::atomic<void *> object;
    uint32_t next_free; // slot number + 1 of the next free slot (lock held)
};

inline constexpr uint32_t WXRSS_HANDLE_PAGE = 1024; // slots per page
inline constexpr uint32_t WXRSS_HANDLE_PAGES = 4096;

struct WXRSS_handle_table_t {
    BSS1_lock_t lock;
    uint32_t free_head; // slot number + 1 of the first free slot, or 0
    uint32_t made;      // slots handed out at least once
    std::atomic<WXRSS_handle_slot_t *> pages[WXRSS_HANDLE_PAGES];
};

// Zero-initialised static storage: no code runs at load time.
constinit inline WXRSS_handle_table_t WXRSS_handle_table{};

namespace wxrss_handles {

inline WXRSS_handle_slot_t *slot_of(uint64_t handle) {
    const uint32_t number = static_cast<uint32_t>(handle);
    if (number == 0) return nullptr;
    const uint32_t index = number - 1;
    if (index / WXRSS_HANDLE_PAGE >= WXRSS_HANDLE_PAGES) return nullptr;
    WXRSS_handle_slot_t *page =
        WXRSS_handle_table.pages[index / WXRSS_HANDLE_PAGE].load(std::memory_order_acquire);
    return page == nullptr ? nullptr : &page[index % WXRSS_HANDLE_PAGE];
}

inline uint64_t live_tag(uint64_t handle, WXRSS_handle_kind kind) {
    return (handle & 0xFFFFFFFF00000000u) | static_cast<uint32_t>(kind);
}

} // namespace wxrss_handles

// A new handle for `object`; 0 when no slot could be had (no memory, or every
// slot in use).
inline uint64_t WXRSS_HandleOpen(void *object, WXRSS_handle_kind kind) {
    WXRSS_handle_table_t &t = WXRSS_handle_table;
    BSS1_GetLock(&t.lock);
    uint32_t number = t.free_head;
    WXRSS_handle_slot_t *slot = nullptr;
    if (number != 0) {
        slot = wxrss_handles::slot_of(number);
        t.free_head = slot->next_free;
    } else if (t.made < WXRSS_HANDLE_PAGE * WXRSS_HANDLE_PAGES) {
        const uint32_t index = t.made;
        std::atomic<WXRSS_handle_slot_t *> &cell = t.pages[index / WXRSS_HANDLE_PAGE];
        WXRSS_handle_slot_t *page = cell.load(std::memory_order_relaxed);
        if (page == nullptr) {
            page = static_cast<WXRSS_handle_slot_t *>(
                std::calloc(WXRSS_HANDLE_PAGE, sizeof(WXRSS_handle_slot_t)));
            if (page != nullptr) cell.store(page, std::memory_order_release);
        }
        if (page != nullptr) {
            slot = &page[index % WXRSS_HANDLE_PAGE];
            number = index + 1;
            t.made = number;
        }
    }
    uint64_t handle = 0;
    if (slot != nullptr) {
        uint64_t generation = slot->tag.load(std::memory_order_relaxed) >> 32;
        if (generation == 0) generation = 1; // a slot's first use
        handle = generation << 32 | number;
        slot->object.store(object, std::memory_order_relaxed);
        slot->tag.store(wxrss_handles::live_tag(handle, kind), std::memory_order_release);
    }
    BSS1_ReleaseLock(&t.lock);
    return handle;
}

// The object of a live handle of `kind`; null for a closed, forged or foreign
// handle.
inline void *WXRSS_HandleFind(uint64_t handle, WXRSS_handle_kind kind) {
    WXRSS_handle_slot_t *slot = wxrss_handles::slot_of(handle);
    if (slot == nullptr) return nullptr;
    const uint64_t tag = wxrss_handles::live_tag(handle, kind);
    if (slot->tag.load(std::memory_order_acquire) != tag) return nullptr;
    void *object = slot->object.load(std::memory_order_acquire);
    return slot->tag.load(std::memory_order_acquire) == tag ? object : nullptr;
}

// Closes a live handle and returns its object; null (and nothing changed) when
// the handle is not live, such as a copy of one already closed.
inline void *WXRSS_HandleClose(uint64_t handle, WXRSS_handle_kind kind) {
    WXRSS_handle_slot_t *slot = wxrss_handles::slot_of(handle);
    if (slot == nullptr) return nullptr;
    WXRSS_handle_table_t &t = WXRSS_handle_table;
    BSS1_GetLock(&t.lock);
    void *object = nullptr;
    if (slot->tag.load(std::memory_order_relaxed) == wxrss_handles::live_tag(handle, kind)) {
        object = slot->object.load(std::memory_order_relaxed);
        const uint64_t generation = handle >> 32;
        slot->object.store(nullptr, std::memory_order_relaxed);
        if (generation < UINT32_MAX) {
            slot->tag.store((generation + 1) << 32, std::memory_order_release);
            slot->next_free = t.free_head;
            t.free_head = static_cast<uint32_t>(handle);
        } else {
            slot->tag.store(uint64_t{UINT32_MAX} << 32, std::memory_order_release); // retired
        }
    }
    BSS1_ReleaseLock(&t.lock);
    return object;
}
