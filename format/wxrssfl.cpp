// SPDX-License-Identifier: Apache-2.0
// Flushing and ending format streams.
#include "runtime/state.h"
#include "format/internal.h"
#include "runtime/internal.h"

#include <cstdlib>

// Hands the segments gathered in a stream's buffer to its writer, then starts the buffer afresh.
// Explicit flushes and the end of a stream share this path, which skips the writer when nothing is
// pending. A null stream stands for the default one, reached under format_lock and never freed
// here.
uint32_t WXRSS_FlushBuffer(BSS1_format_t *stream, uint32_t final) {
    if (stream->fill > stream->indent) {
        uint8_t *header = stream->current;
        *header = static_cast<uint8_t>(stream->fill |
                                       (final == WXRSS_FLUSH_FINAL ? 0 : WXRSS_SEGMENT_CONTINUES));
        stream->current = header + stream->fill + 1;
        *stream->current = 0;
        stream->remaining -= stream->fill + 1;
        stream->fill = stream->indent;
        ++stream->complete;
    } else if (stream->complete == 0) {
        return STC1_Success;
    }
    const uint32_t status =
        stream->writer(stream->writer_argument, stream->segments, stream->complete);
    // The buffer is emptied whatever status the writer gave, so segments it failed on are not
    // offered again.
    stream->complete = 0;
    stream->current = stream->segments;
    stream->remaining = stream->capacity;
    *stream->segments = 0;
    return status;
}

uint32_t BSS1_FlushFormat(BSS1_format_t *stream) {
    if (stream != nullptr) return WXRSS_FlushBuffer(stream, WXRSS_FLUSH_CUT);
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrssfl", __LINE__);
    WXRSS_LockGuard guard(cvt->format_lock);
    if (cvt->default_format == nullptr) return STC1_Success;
    return WXRSS_FlushBuffer(cvt->default_format, WXRSS_FLUSH_CUT);
}

uint32_t BSS1_EndFormat(BSS1_format_t *stream) {
    if (stream == nullptr) return BSS1_FlushFormat(nullptr);
    WXRSS_FlushBuffer(stream, WXRSS_FLUSH_FINAL);
    // A count of zero marks the end for the writer; WXRSS_FlushBuffer never passes one.
    const uint32_t status = stream->writer(stream->writer_argument, nullptr, 0);
    std::free(stream);
    return status;
}
