// SPDX-License-Identifier: Apache-2.0
// The record-producing calls: RAS1_Event, RAS1_Printf, RAS1_Format,
// RAS1_Dump, and RAS1_Trace, which is kept for old callers.
#include "ras/internal.h"

namespace {

// The formats of events 0 to 4.
constexpr const char *EventTable[] = {
    "Entry\n",
    "Exit: 0x%X\n",
    "Exit\n",
    "Compiled: %s %s\n     Level=%.*s, Comp=%s\n",
    "Active RAS1 Classes: %*.*s\n",
};
// Bounds the events that have a format, so that RAS1_Event never indexes past the table.
constexpr int32_t event_formats = sizeof EventTable / sizeof *EventTable;

// Events 5 and 6: the suspend count, under the component lock; the counter
// moves when tracing is suspended or resumed.
void suspend(int32_t event) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrapf", __LINE__);
    WXRSS_LockGuard guard(cvt->lock);
    // Two suspends and then two resumes advance twice, on the step from 0 to 1 and on the step
    // from 1 to 0. A resume at 0 changes nothing, so the count cannot wrap.
    if (event == RAS1_EV_SUSPEND) {
        // Read without the lock by records that begin.
        if (std::atomic_ref(cvt->suspend_count).fetch_add(1, std::memory_order_relaxed) == 0)
            WXRRA_Advance(cvt);
    } else if (cvt->suspend_count != 0) {
        if (std::atomic_ref(cvt->suspend_count).fetch_sub(1, std::memory_order_relaxed) == 1)
            WXRRA_Advance(cvt);
    }
}

} // namespace

// Suspend and resume write no record and do not use entry. Other event numbers outside the table
// are ignored. The caller gets success in all cases, even when RAS1_Format returns something else.
uint32_t RAS1_Event(RAS1_entry_t *entry, uint32_t line, int32_t event, ...) {
    if (event == RAS1_EV_SUSPEND || event == RAS1_EV_RESUME) {
        suspend(event);
    } else if (event >= 0 && event < event_formats) {
        va_list arguments;
        va_start(arguments, event);
        // The variable arguments must fit the chosen format: none for events 0 and 2, one integer
        // for event 1.
        RAS1_Format(entry, line, EventTable[event], arguments);
        va_end(arguments);
    }
    return STC1_Success;
}

uint32_t RAS1_Printf(RAS1_entry_t *entry, uint32_t line, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const uint32_t status = RAS1_Format(entry, line, format, arguments);
    va_end(arguments);
    return status;
}

uint32_t RAS1_Format(RAS1_entry_t *entry, uint32_t line, const char *format, va_list arguments) {
    BSS1_format_t *stream = nullptr;
    const uint32_t status = RAS1_BeginFormat(entry, line, RAS1_RECORD_FORMAT, &stream);
    // Without success there is no stream to end, so the status goes straight back; after success
    // the stream has to be ended once.
    if (status != STC1_Success) return status;
    BSS1_ProcessFormat(stream, format, arguments);
    BSS1_EndFormat(stream);
    return STC1_Success;
}

// Puts the address and length in front of the caller's text and the bytes after it, all in one
// record; 16 bytes show as 0x10. A null format leaves the text out.
uint32_t RAS1_Dump(RAS1_entry_t *entry, uint32_t line, const void *address, uint64_t length,
                   const char *format, ...) {
    BSS1_format_t *stream = nullptr;
    const uint32_t status = RAS1_BeginFormat(entry, line, RAS1_RECORD_DUMP, &stream);
    if (status != STC1_Success) return status;
    BSS1_PrintFormat(stream, "<0x%p,0x%lX> ", address, length);
    if (format != nullptr) {
        va_list arguments;
        va_start(arguments, format);
        BSS1_ProcessFormat(stream, format, arguments);
        va_end(arguments);
    }
    BSS1_Dump(stream, address, length);
    BSS1_EndFormat(stream);
    return STC1_Success;
}

// Ignores its arguments and fails in every case.
uint32_t RAS1_Trace(uint64_t, uint32_t, uint32_t, uint64_t, uint64_t) {
    return STC1_SystemError;
}
