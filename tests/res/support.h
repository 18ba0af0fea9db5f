// SPDX-License-Identifier: Apache-2.0
// What the resource manager's tests share: objects whose destruction is
// logged, a console that runs res1, and process storage used up so that the
// next page of slots needs a new chunk.
#pragma once

#include "console.h"
#include "crf1.h"
#include "res/internal.h"
#include "runtime/internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace res_test {

// Destructions in the order they happened.
struct Log {
    std::mutex lock;
    std::vector<std::string> order;
    void add(const std::string &name) {
        std::lock_guard<std::mutex> guard(lock);
        order.push_back(name);
    }
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> guard(lock);
        return order;
    }
};

// An object of the test types; its destructor logs its name and runs its
// action (which may call RES1).
struct Obj {
    std::string name;
    Log *log = nullptr;
    void (*action)(Obj *) = nullptr;
    uint32_t handle = 0;
    uint32_t other = 0; // a handle the action works on
    int destroyed = 0;
};

inline void destroy_obj(void *object) {
    auto *o = static_cast<Obj *>(object);
    ++o->destroyed;
    if (o->log != nullptr) o->log->add(o->name);
    if (o->action != nullptr) o->action(o);
}

inline uint32_t TestType(const char *name = "RES1TEST_obj") {
    uint32_t type = 0;
    RES1_Register(&type, destroy_obj, name, std::strlen(name));
    return type;
}

// Creates a resource for `o` and gives back the creator's use: it stays idle.
inline uint32_t MakeIdle(uint32_t type, Obj *o, uint32_t owner = 0) {
    uint32_t h = 0;
    if (RES1_Create(&h, type, owner, o) != STC1_Success) return 0;
    o->handle = h;
    RES1_Drop(h);
    return h;
}

// A pointer as the format engine's %p writes it.
inline std::string Pointer(const void *p) {
    char text[32];
    std::snprintf(text, sizeof text, "%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// Text as a console delivers it: a logical line longer than 127 bytes comes
// as several lines of at most 127.
inline std::string AsConsoleLines(const std::string &text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        for (size_t i = start; i < end; i += 127)
            out += text.substr(i, std::min<size_t>(127, end - i)) + "\n";
        if (end == start) out += "\n";
        start = end + 1;
    }
    return out;
}

inline WXRRE_rvt_t *Rvt() {
    return WXRRE_LocateRVT("restest", __LINE__);
}

inline uint32_t StateOf(uint32_t handle) {
    WXRRE_rcb_t *rcb = WXRRE_Slot(Rvt(), handle);
    return rcb == nullptr ? 0xFFFFFFFF : WXRRE_StateOf(WXRRE_Word(rcb).load());
}

using Console = wxr_test::Console;

inline std::string Run(const std::string &line, uint32_t *result = nullptr) {
    Console console;
    return console.Run(line, result);
}

// Takes every free byte of process storage, so that the next small block
// needs a new chunk from the heap.
inline void ExhaustProcessStorage() {
    for (;;) {
        uint32_t largest = 0;
        for (WXRSS_chunk_t *c = wxrss_usd()->chunk_list; c != nullptr; c = c->next)
            if (c->available > largest) largest = c->available;
        if (largest == 0) return;
        // Larger requests bypass the chunks.
        BSS1_ProcessStg(largest < 8192 ? largest : 8192, BSS1_STG_UNALIGNED);
    }
}

// Takes slots until the free list is empty; returns them.
inline std::vector<uint32_t> TakeFreeSlots(uint32_t type, std::deque<Obj> &objects) {
    std::vector<uint32_t> handles;
    while (Rvt()->free != nullptr) {
        objects.emplace_back();
        handles.push_back(MakeIdle(type, &objects.back()));
    }
    return handles;
}

} // namespace res_test
