// SPDX-License-Identifier: Apache-2.0
// Format streams with a text function of the caller's: the buffered writer
// turns segments into newline-ended lines in place.
#include "runtime/state.h"
#include "format/internal.h"

namespace {

// Each segment's header byte after the first, and the end marker after the
// last, become the newline of the segment before; the data then read as one
// text starting after the first header. Every header is read before the
// newline overwrites it.
uint32_t buffered_writer(void *argument, uint8_t *segments, uint64_t count) {
    auto *record = static_cast<WXRSS_text_writer_t *>(argument);
    if (count == 0) return record->function(record->argument, nullptr, 0);
    uint8_t *segment = segments;
    uint8_t header = *segment;
    uint64_t length = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t data = header & WXRSS_SEGMENT_LENGTH;
        uint8_t *next = segment + 1 + data;
        header = *next;
        *next = '\n';
        length += data + 1;
        segment = next;
    }
    return record->function(record->argument, reinterpret_cast<const char *>(segments + 1), length);
}

constexpr uint64_t text_stream_size = 25;

} // namespace

uint32_t BSS1_BeginFormat(BSS1_format_t **stream, void *argument, BSS1_text_function_t function) {
    if (function == nullptr) {
        *stream = nullptr;
        return STC1_BadArgument;
    }
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrssbf", __LINE__);
    BSS1_format_t *made = WXRSS_CreateFormat(cvt, text_stream_size);
    if (made == nullptr) {
        *stream = nullptr;
        return STC1_Shortage;
    }
    auto *record = reinterpret_cast<WXRSS_text_writer_t *>(made->segments);
    record->stream = made;
    record->argument = argument;
    record->function = function;
    made->segments += sizeof(WXRSS_text_writer_t);
    made->current = made->segments;
    made->capacity -= sizeof(WXRSS_text_writer_t);
    made->remaining = made->capacity;
    *made->segments = 0;
    made->writer = buffered_writer;
    made->writer_argument = record;
    *stream = made;
    return STC1_Success;
}

uint32_t BSS1_Format(void *argument, BSS1_text_function_t function, const char *format,
                     va_list arguments) {
    BSS1_format_t *stream;
    const uint32_t status = BSS1_BeginFormat(&stream, argument, function);
    if (status != STC1_Success) return status;
    BSS1_ProcessFormat(stream, format, arguments);
    BSS1_EndFormat(stream);
    return STC1_Success;
}
