// SPDX-License-Identifier: Apache-2.0
// The tokenizer.
#include "format/internal.h"

#include <cstring>

namespace {

// The default delimiters; the zero byte is one of them too.
bool is_default(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f' || c == 0;
}

bool is_delimiter(unsigned char c, const char *delimiters) {
    if (c == 0) return true;
    return delimiters == nullptr ? is_default(c) : std::strchr(delimiters, c) != nullptr;
}

} // namespace

// The cursor and remaining length are read before the outputs are cleared:
// a caller may pass the cursor's address as the token's (or the remaining
// length's as the token length's). Such an aliased cursor or length is not
// written back; it receives the token or its length instead.
uint32_t BSS1_Tokenize(const char **cursor, uint32_t *remaining, const char **token,
                       uint32_t *token_length, const char *delimiters) {
    const char *p = *cursor;
    uint32_t n = *remaining;
    *token = nullptr;
    *token_length = 0;

    const char *start = nullptr;
    uint32_t length = 0;
    while (n != 0) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!is_delimiter(c, delimiters)) {
            start = p;
            while (n != 0 && !is_delimiter(static_cast<unsigned char>(*p), delimiters)) {
                ++p;
                --n;
            }
            length = static_cast<uint32_t>(p - start);
            break;
        }
        if (!is_default(c)) {
            start = p;
            length = 1;
            ++p;
            --n;
            break;
        }
        ++p;
        --n;
    }

    if (static_cast<void *>(cursor) != static_cast<void *>(token)) *cursor = p;
    if (remaining != token_length) *remaining = n;
    if (start == nullptr) return STC1_NotThere;
    *token = start;
    *token_length = length;
    return STC1_Success;
}
