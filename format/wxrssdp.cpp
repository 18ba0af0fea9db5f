// SPDX-License-Identifier: Apache-2.0
// The hex dump: lines of offset, 16 bytes in hex and their characters, with
// runs of repeated lines folded into one notice.
#include "runtime/state.h"
#include "format/internal.h"
#include "runtime/internal.h"

#include <cctype>
#include <cstring>

namespace {

constexpr uint64_t line_bytes = 16;
constexpr size_t field_size = 57;
constexpr size_t text_column = 41;
// The field's width and precision, passed as the 64-bit values `*` reads.
constexpr int64_t field_width = 57;

// The 57-character field of up to 16 bytes: a blank before each group of 8
// and one more before each run of 4, two digits a byte, then the characters.
void build_field(char *field, const unsigned char *data, uint64_t n) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::memset(field, ' ', field_size);
    field[field_size] = 0;
    char *out = field;
    for (uint64_t i = 0; i < n; ++i) {
        if (i % 8 == 0) ++out;
        if (i % 4 == 0) ++out;
        *out++ = digits[data[i] >> 4];
        *out++ = digits[data[i] & 15];
        const int c = data[i];
        field[text_column + i] =
            std::isalpha(c) || std::isdigit(c) || std::ispunct(c) ? static_cast<char>(c) : '.';
    }
}

} // namespace

uint32_t BSS1_Dump(BSS1_format_t *stream, const void *data, uint64_t length) {
    if (length == 0) return STC1_Success;
    if (stream != nullptr) {
        WXRSS_FlushBuffer(stream, WXRSS_FLUSH_FINAL);
    } else {
        WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrssdp", __LINE__);
        WXRSS_LockGuard guard(cvt->format_lock);
        if (cvt->default_format != nullptr)
            WXRSS_FlushBuffer(cvt->default_format, WXRSS_FLUSH_FINAL);
    }

    const auto *bytes = static_cast<const unsigned char *>(data);
    uint64_t offset = 0;
    char field[field_size + 1];
    while (offset < length) {
        const uint64_t n = length - offset < line_bytes ? length - offset : line_bytes;
        build_field(field, bytes + offset, n);
        BSS1_PrintFormat(stream, "    %08X %*.*s\n", static_cast<uint32_t>(offset), field_width,
                         field_width, field);
        offset += line_bytes;
        uint64_t skipped = 0;
        while (offset < length && length - offset - skipped >= line_bytes &&
               std::memcmp(bytes + offset + skipped, bytes + offset + skipped - line_bytes,
                           line_bytes) == 0)
            skipped += line_bytes;
        if (skipped != 0) {
            BSS1_PrintFormat(
                stream, "    **************  %08X - %08X: Same as above  **************\n",
                static_cast<uint32_t>(offset), static_cast<uint32_t>(offset + skipped));
            offset += skipped;
        }
    }
    return STC1_Success;
}
