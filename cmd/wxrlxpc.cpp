// SPDX-License-Identifier: Apache-2.0
// The scanner's process record: the default class table, built once per
// process and only read afterwards (each scanner works on its own copy).
#include "cmd/internal.h"

#include <cstring>

namespace {

// Builds the 256-entry class table at compile time, and the static_asserts check sample entries.
// The process constructor copies it into the process record, from which LEX1_New fills each
// scanner's own table. WXRLX_Scan then picks its state changes by testing these bits.
constexpr uint16_t blank = LEX1_CLASS_BLANK;
// The blank bit lets the scanner skip line ends between tokens and keep them inside strings; the
// line-end bit drives line counting.
constexpr uint16_t line_end = LEX1_CLASS_LINE_END | LEX1_CLASS_BLANK;

struct class_table {
    uint16_t masks[256];
    // Where char is signed, bytes from 0x80 up would index below the array without the cast.
    constexpr uint16_t &operator[](char c) { return masks[static_cast<unsigned char>(c)]; }
    constexpr uint16_t operator[](char c) const { return masks[static_cast<unsigned char>(c)]; }
};

constexpr class_table make_default_table() {
    class_table t{};
    // Bytes not reassigned below, such as 0x7F, keep this class and scan as word characters.
    for (int c = 0; c < 256; ++c)
        t.masks[c] = LEX1_CLASS_OTHER;
    t['\t'] = blank;
    t[' '] = blank;
    t['\n'] = line_end;
    t['\f'] = line_end;
    t['\r'] = line_end;
    // Bits accumulate: '5' gets 8 | 4 = 0x000C, '0' also 2, giving 0x000E. Digits carry no hex
    // bit, unlike 'a' to 'f'.
    for (int c = '0'; c <= '9'; ++c) {
        uint16_t m = LEX1_CLASS_DECIMAL;
        if (c <= '7') m |= LEX1_CLASS_OCTAL;
        if (c <= '1') m |= LEX1_CLASS_BINARY;
        t.masks[c] = m;
    }
    for (int c = 'a'; c <= 'z'; ++c)
        t.masks[c] = LEX1_CLASS_NAME | LEX1_CLASS_LOWER | (c <= 'f' ? LEX1_CLASS_HEX : 0);
    for (int c = 'A'; c <= 'Z'; ++c)
        t.masks[c] = LEX1_CLASS_NAME | LEX1_CLASS_UPPER | (c <= 'F' ? LEX1_CLASS_HEX : 0);
    for (const char *p = "#$@_"; *p != '\0'; ++p)
        t[*p] = LEX1_CLASS_NAME;
    t['"'] = LEX1_CLASS_QUOTE;
    t['\''] = LEX1_CLASS_QUOTE;
    t['\\'] = LEX1_CLASS_ESCAPE;
    for (const char *p = "!%&*+-./:<=>?^`~|"; *p != '\0'; ++p)
        t[*p] = LEX1_CLASS_OPERATOR;
    // Each delimiter is a token by itself, whereas adjacent operators join: "((" gives two tokens,
    // "<=" one.
    for (const char *p = "(),;[]{}"; *p != '\0'; ++p)
        t[*p] = LEX1_CLASS_DELIMITER;
    return t;
}

constexpr class_table default_table = make_default_table();

static_assert(default_table['0'] == 0x000E && default_table['5'] == 0x000C &&
              default_table['9'] == 0x0008);
static_assert(default_table['a'] == 0x0070 && default_table['z'] == 0x0060 &&
              default_table['F'] == 0x00B0 && default_table['G'] == 0x00A0);
static_assert(default_table['\r'] == 0x2001 && default_table.masks[0x7F] == 0x1000 &&
              default_table.masks[0] == 0x1000 && default_table.masks[0xFF] == 0x1000);

} // namespace

constinit BSS1_descriptor_t WXRLX_pab_t_BSS1__P =
    BSS1_DESCRIPTOR_INIT(sizeof(WXRLX_pab_t), WXRLX_ProcessConstructor, nullptr);

void WXRLX_ProcessConstructor(void *state) {
    auto *pab = static_cast<WXRLX_pab_t *>(state);
    std::memcpy(pab->classes, default_table.masks, sizeof pab->classes);
    pab->flags |= WXRLX_PAB_BUILT;
}
