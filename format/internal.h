// SPDX-License-Identifier: Apache-2.0
// What the formatting and utility units share.
#pragma once

#include "bss1.h"

// ---- format engine, streams and hex dump ---------------------------------

// The basic-services state (runtime/state.h) holds the default stream, the
// format lock that guards it and the segment limit every stream copies.
struct WXRSS_cvt_t;

// A new empty stream of at least `size` buffer bytes (the block is the
// smallest multiple of 1024 not below size + 209), limit copied from `state`,
// no writer, no indent; null when no memory. Resolves nothing, so the
// basic-services constructor can make the default stream with it.
BSS1_format_t *WXRSS_CreateFormat(WXRSS_cvt_t *state, uint64_t size);

// What a flush does with a line being built: cut it (its first part goes now,
// marked to continue), or close it, as the end of a stream does.
enum : uint32_t {
    WXRSS_FLUSH_CUT = 0,
    WXRSS_FLUSH_FINAL = 1,
};

// Hands the buffered segments to the writer and empties the buffer. A current
// segment holding more than the indent is ended first, with the continuation
// bit set unless `final` is WXRSS_FLUSH_FINAL. STC1_Success without a writer
// call when empty.
uint32_t WXRSS_FlushBuffer(BSS1_format_t *stream, uint32_t final);

// The record of a stream made by BSS1_BeginFormat, carved from the start of
// the stream's own buffer.
struct WXRSS_text_writer_t {
    BSS1_format_t *stream;
    void *argument;
    BSS1_text_function_t function;
};

inline constexpr uint8_t WXRSS_SEGMENT_CONTINUES = 0x80;
inline constexpr uint8_t WXRSS_SEGMENT_LENGTH = 0x7f;

// ---- string and sorting utilities ----------------------------------------

// In-place sorts into ascending order by `compare`: an element moves before
// another only when `compare` returns 4 for it. Each takes one scratch element
// from BSS1_GetMem; Shortage leaves the table untouched. Counts below 2 do
// nothing.
uint32_t WXRSS_ShellSort(void *table, uint32_t size, int32_t count, BSS1_compare_t compare);
uint32_t WXRSS_InsertionSort(void *table, uint32_t size, int32_t count, BSS1_compare_t compare);
