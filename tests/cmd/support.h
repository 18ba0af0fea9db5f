// SPDX-License-Identifier: Apache-2.0
// What the scanner and argument-list tests share: scanning a text into a
// table of tokens, rendering a tree, and a stream that collects its lines.
#pragma once

#include "bss1.h"
#include "lex1.h"

#include <cstring>
#include <string>
#include <vector>

namespace lex1_test {

struct Tok {
    int32_t kind;
    std::string text;
    bool operator==(const Tok &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Tok &t) {
    return os << "{" << t.kind << ", \"" << t.text << "\"}";
}

// Scans `text` with a fresh scanner; returns the tokens up to the first
// non-zero result, which is stored in *end.
inline std::vector<Tok> Scan(const std::string &text, uint32_t *end = nullptr) {
    LEX1_handle_t h;
    std::vector<Tok> out;
    if (LEX1_New(&h, 2, nullptr, nullptr) != LEX1_Success) return out;
    LEX1_String(h, text.data(), text.size());
    const LEX1_token_t *t[1];
    uint32_t n = 0, rc;
    while ((rc = LEX1_Token(h, t, 1, &n)) == LEX1_Success)
        out.push_back({t[0]->kind, std::string(t[0]->text, t[0]->length)});
    if (end != nullptr) *end = rc;
    LEX1_Delete(&h);
    return out;
}

// A format stream that collects logical lines: segments are joined while
// their continuation bit is set, and every line ends in "\n".
struct Capture {
    std::string text;
    BSS1_format_t *stream = nullptr;

    Capture() { BSS1_NewFormat(&stream, this, &Capture::writer, 256, 0); }
    ~Capture() { Close(); }
    const std::string &Close() {
        if (stream != nullptr) BSS1_EndFormat(stream);
        stream = nullptr;
        return text;
    }
    static uint32_t writer(void *argument, uint8_t *segments, uint64_t count) {
        auto *self = static_cast<Capture *>(argument);
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t header = *segments;
            const uint32_t length = header & 0x7F;
            self->text.append(reinterpret_cast<const char *>(segments + 1), length);
            if (!(header & 0x80)) self->text += '\n';
            segments += 1 + length;
        }
        return 0;
    }
};

// Renders a tree: tokens as their text, keywords as name=[value list], lists
// in parentheses, elements separated by blanks. Also checks the links.
inline std::string Render(const LEX1_list_t *list);

inline std::string RenderArg(const LEX1_arg_t *a) {
    switch (a->type) {
    case LEX1_ARG_TOKEN:
        return std::string(a->data.text, a->length);
    case LEX1_ARG_KEYWORD:
        return std::string(a->data.text, a->length) + "=[" + Render(a->info.value) + "]";
    case LEX1_ARG_LIST:
        return "(" + Render(a->data.list) + ")";
    default:
        return "?";
    }
}

inline std::string Render(const LEX1_list_t *list) {
    std::string s;
    uint64_t n = 0;
    for (const LEX1_arg_t *a = list->first; a != nullptr; a = a->next, ++n) {
        if (!s.empty()) s += ' ';
        s += RenderArg(a);
    }
    if (n != list->count) s += " <count " + std::to_string(list->count) + ">";
    return s;
}

// Builds a tree from `text`; *rc gets LEX1_ArgList's result.
inline LEX1_list_t *Build(const std::string &text, uint32_t *rc) {
    LEX1_handle_t h;
    LEX1_list_t *root = nullptr;
    *rc = LEX1_New(&h, 2, nullptr, nullptr);
    if (*rc != LEX1_Success) return nullptr;
    *rc = LEX1_String(h, text.data(), text.size());
    if (*rc == LEX1_Success) *rc = LEX1_ArgList(h, &root);
    LEX1_Delete(&h);
    return root;
}

} // namespace lex1_test
