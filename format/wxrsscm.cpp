// SPDX-License-Identifier: Apache-2.0
// Case conversion in place and the case-insensitive comparison.
#include "format/internal.h"

#include <cctype>
#include <cstring>

char *BSS1_ToLower(char *text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        if (std::isupper(c)) text[i] = static_cast<char>(std::tolower(c));
    }
    return text;
}

char *BSS1_ToUpper(char *text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        if (std::islower(c)) text[i] = static_cast<char>(std::toupper(c));
    }
    return text;
}

// With an explicit length both texts are `length` bytes long, zero bytes
// included; a shorter text that is a prefix of the other sorts first.
int32_t BSS1_Match(const char *a, const char *b, uint32_t length) {
    size_t la = length, lb = length;
    if (length == 0) {
        la = std::strlen(a);
        lb = std::strlen(b);
    }
    size_t i = 0;
    while (i < la && i < lb) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) {
            if (std::isalpha(ca) && std::isalpha(cb)) {
                ca = std::tolower(ca);
                cb = std::tolower(cb);
            }
            if (ca != cb) return ca - cb;
        }
        ++i;
    }
    if (i == la) return i == lb ? 0 : -1;
    return 1;
}
