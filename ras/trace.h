// SPDX-License-Identifier: Apache-2.0
// Trace points in the library's own C++ units: one line declares a
// function's entry record and tests it, writing the entry event under FLOW
// at once and the exit event when the function returns.
//
//     RAS1_UNIT("wxrssge", "1.1", "BSS1", RAS1_LIBRARY, vzbld00); // once per unit
//
//     uint32_t WXRXX_Work(int32_t x) {
//         WXRRA_TRACE(trace, "WXRXX_Work", RAS1_RESTRICTED);
//         if (trace.on(RAS1_DETAIL)) RAS1_Printf(&trace.entry, __LINE__, "x=%d\n", x);
//         ...
//         return trace.exit(status); // "Exit: 0x%X" with the value
//     }
//
// A function that returns no status (or a pointer) just returns: the guard
// writes "Exit" as it goes out of scope. Nothing here allocates or locks
// while the trace point is inactive; do not hold a guard across a longjmp.
#pragma once

#include "ras1.h"

#include <type_traits>

class WXRRA_TracePoint {
  public:
    explicit WXRRA_TracePoint(RAS1_entry_t &e, uint32_t line = __builtin_LINE())
        : entry(e), flags_(RAS1_FLAGS(e)) {
        if ((flags_ & RAS1_FLOW) != 0) RAS1_Event(&entry, line, RAS1_EV_ENTRY);
    }
    ~WXRRA_TracePoint() {
        if ((flags_ & RAS1_FLOW) != 0 && !ended_)
            RAS1_Event(&entry, static_cast<uint32_t>(entry.line), RAS1_EV_EXIT);
    }
    WXRRA_TracePoint(const WXRRA_TracePoint &) = delete;
    WXRRA_TracePoint &operator=(const WXRRA_TracePoint &) = delete;

    // The flags of this call.
    uint32_t flags() const { return flags_; }
    // True when every bit of `classes` is active.
    bool on(uint32_t classes) const { return (flags_ & classes) == classes; }

    // Writes the exit event with `value` (as unsigned 32 bits) and returns it.
    template <typename T> T exit(T value, uint32_t line = __builtin_LINE()) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "exit values are integers");
        if ((flags_ & RAS1_FLOW) != 0)
            RAS1_Event(&entry, line, RAS1_EV_EXIT_VALUE, static_cast<uint32_t>(value));
        ended_ = true;
        return value;
    }

    RAS1_entry_t &entry;

  private:
    uint32_t flags_;
    bool ended_ = false;
};

// Declares the entry record `var`_entry and the guard `var`.
#define WXRRA_TRACE(var, name, kind)                                                               \
    RAS1_ENTRY(var##_entry, name, kind);                                                           \
    WXRRA_TracePoint var(var##_entry)
