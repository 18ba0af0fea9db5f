// SPDX-License-Identifier: Apache-2.0
// Base64 encoding and decoding with the standard alphabet and "=" padding.
#include "format/internal.h"

#include <cstring>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet, -1 outside it.
constexpr struct Values {
    int8_t v[256];
    constexpr Values() : v() {
        for (int i = 0; i < 256; ++i)
            v[i] = -1;
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    }
} values;

} // namespace

int32_t BSS1_Encode64(char *output, uint32_t *size, const void *data, uint32_t length) {
    const uint64_t need = 4 * ((static_cast<uint64_t>(length) + 2) / 3);
    if (need >= *size) {
        *size = 0;
        return BSS1_B64_NOROOM;
    }
    auto *in = static_cast<const unsigned char *>(data);
    char *out = output;
    uint32_t i = 0;
    for (; length - i >= 3; i += 3) {
        const uint32_t group = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
        *out++ = alphabet[group >> 18];
        *out++ = alphabet[group >> 12 & 63];
        *out++ = alphabet[group >> 6 & 63];
        *out++ = alphabet[group & 63];
    }
    if (length - i == 2) {
        const uint32_t group = in[i] << 16 | in[i + 1] << 8;
        *out++ = alphabet[group >> 18];
        *out++ = alphabet[group >> 12 & 63];
        *out++ = alphabet[group >> 6 & 63];
        *out++ = '=';
    } else if (length - i == 1) {
        const uint32_t group = in[i] << 16;
        *out++ = alphabet[group >> 18];
        *out++ = alphabet[group >> 12 & 63];
        *out++ = '=';
        *out++ = '=';
    }
    *size = static_cast<uint32_t>(out - output);
    return BSS1_B64_OK;
}

// Decoding stops at the second "=", at the end of the text, or once the
// output is full; bytes of an unfinished last group are not produced. A group
// is stored only when all of it fits, so 66 reports the size the group needed.
int32_t BSS1_Decode64(void *output, uint32_t *size, const char *text, uint32_t length) {
    if (length == UINT32_MAX) {
        const size_t n = std::strlen(text);
        length = n < UINT32_MAX ? static_cast<uint32_t>(n) : UINT32_MAX - 1;
    }
    const uint32_t capacity = *size;
    if (capacity == 0 || length == 0) {
        *size = 0;
        return BSS1_B64_OK;
    }
    auto *out = static_cast<unsigned char *>(output);
    uint32_t data = 0, pads = 0, accumulator = 0, produced = 0;
    int32_t code = BSS1_B64_OK;
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int32_t value = 0;
        if (c == '=') {
            ++pads;
        } else {
            value = values.v[c];
            if (value < 0) {
                code = BSS1_B64_BADCHAR;
                break;
            }
            if (pads != 0) {
                code = BSS1_B64_AFTERPAD;
                break;
            }
            ++data;
        }
        accumulator = (accumulator << 6 | (pads == 0 ? value : 0)) & 0xFFFFFF;
        if ((data + pads) % 4 == 0) {
            // pads is at most 2 here: decoding ends at the second one.
            const uint32_t grown = produced + 3 - pads;
            if (grown > capacity) {
                *size = grown;
                return BSS1_B64_OVERFLOW;
            }
            out[produced] = static_cast<unsigned char>(accumulator >> 16);
            if (pads < 2) out[produced + 1] = static_cast<unsigned char>(accumulator >> 8);
            if (pads < 1) out[produced + 2] = static_cast<unsigned char>(accumulator);
            produced = grown;
            accumulator = 0;
        }
        if (produced >= capacity || pads >= 2) break;
    }
    *size = produced;
    return code;
}
