// SPDX-License-Identifier: Apache-2.0
// Format streams with a segment writer of the caller's, and the creation of
// every stream.
#include "runtime/state.h"
#include "format/internal.h"

#include <cstdlib>

namespace {

// Allocates a stream and its segment buffer as one block, so a single free releases both.
// WXRSS_CreateFormat leaves the writer null, and its caller must set one before the first flush.
// BSS1_NewFormat does so for a caller's segment writer.
constexpr uint64_t block_unit = 1024;
constexpr uint64_t block_overhead = 209;

} // namespace

BSS1_format_t *WXRSS_CreateFormat(WXRSS_cvt_t *state, uint64_t size) {
    // A request so large that the block size would wrap gets no stream.
    if (size > UINT64_MAX - block_overhead - block_unit) return nullptr;
    // Rounds up to whole units: a size of 815 gives 1024 bytes, 816 gives 2048.
    const uint64_t bytes = (size + block_overhead + block_unit - 1) / block_unit * block_unit;
    if (bytes > SIZE_MAX) return nullptr;
    auto *stream = static_cast<BSS1_format_t *>(std::malloc(static_cast<size_t>(bytes)));
    if (stream == nullptr) return nullptr;
    uint8_t *buffer = reinterpret_cast<uint8_t *>(stream + 1);
    stream->writer_argument = nullptr;
    stream->writer = nullptr;
    stream->segments = buffer;
    stream->current = buffer;
    // The byte held back leaves room for the zero header that follows the last segment.
    stream->capacity = bytes - sizeof(BSS1_format_t) - 1;
    stream->remaining = stream->capacity;
    stream->complete = 0;
    stream->fill = 0;
    stream->limit = state->segment_limit;
    stream->indent = 0;
    *buffer = 0;
    return stream;
}

uint32_t BSS1_NewFormat(BSS1_format_t **stream, void *writer_argument, BSS1_segment_writer_t writer,
                        uint64_t size, uint64_t indent) {
    if (writer == nullptr) {
        *stream = nullptr;
        return STC1_BadArgument;
    }
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrssnf", __LINE__);
    // The largest size is refused first because size + 1 would wrap to 0.
    BSS1_format_t *made = size == UINT64_MAX ? nullptr : WXRSS_CreateFormat(cvt, size + 1);
    *stream = made;
    if (made == nullptr) return STC1_Shortage;
    made->writer_argument = writer_argument;
    made->writer = writer;
    // An indent that would leave no room for text in a segment is ignored, and the stream keeps 0.
    if (indent < made->limit) {
        made->indent = indent;
        made->fill = indent;
    }
    return STC1_Success;
}
