// SPDX-License-Identifier: Apache-2.0
// BSS1_Tokenize with fuzzer-made delimiters: the first byte gives how many
// of the following bytes form the delimiter set (NULL for 0), the rest is
// the text. Every token must lie in the text, hold no delimiter (or be one
// non-default delimiter), and the cursor must always advance.
#include "bss1.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool is_default(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f' || c == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    size_t count = data[0] % 8;
    if (count > size - 1) count = size - 1;
    std::string set(reinterpret_cast<const char *>(data + 1), count);
    set = set.c_str(); // a zero byte ends the set
    const char *delimiters = count == 0 ? nullptr : set.c_str();
    auto is_delimiter = [&](unsigned char c) {
        return c == 0 || (delimiters ? std::strchr(delimiters, c) != nullptr : is_default(c));
    };

    const std::string text(reinterpret_cast<const char *>(data + 1 + count), size - 1 - count);
    const char *begin = text.data(), *end = begin + text.size();
    const char *cursor = begin;
    uint32_t remaining = static_cast<uint32_t>(text.size());
    const char *token;
    uint32_t length;
    for (;;) {
        const char *before = cursor;
        const uint32_t status = BSS1_Tokenize(&cursor, &remaining, &token, &length, delimiters);
        if (cursor < before || cursor > end || remaining != static_cast<uint32_t>(end - cursor))
            std::abort();
        if (status == STC1_NotThere) {
            if (token != nullptr || length != 0 || remaining != 0) std::abort();
            for (const char *p = before; p < end; ++p)
                if (!is_delimiter(static_cast<unsigned char>(*p)) ||
                    !is_default(static_cast<unsigned char>(*p)))
                    std::abort();
            break;
        }
        if (status != STC1_Success || cursor == before || length == 0) std::abort();
        if (token < before || token + length != cursor) std::abort();
        for (const char *p = before; p < token; ++p)
            if (!is_default(static_cast<unsigned char>(*p)) ||
                !is_delimiter(static_cast<unsigned char>(*p)))
                std::abort();
        const unsigned char first = static_cast<unsigned char>(*token);
        if (is_delimiter(first)) {
            if (length != 1 || is_default(first)) std::abort();
        } else {
            for (uint32_t i = 0; i < length; ++i)
                if (is_delimiter(static_cast<unsigned char>(token[i]))) std::abort();
            if (cursor != end && !is_delimiter(static_cast<unsigned char>(*cursor))) std::abort();
        }
    }

    // The aliased form gives the first token in the cursor and its length in
    // the remaining length.
    const char *p = begin;
    uint32_t n = static_cast<uint32_t>(text.size());
    const char *first = begin;
    uint32_t first_length = n;
    const uint32_t expected = BSS1_Tokenize(&first, &first_length, &token, &length, delimiters);
    if (BSS1_Tokenize(&p, &n, &p, &n, delimiters) != expected) std::abort();
    if (p != token || n != length) std::abort();
    return 0;
}
