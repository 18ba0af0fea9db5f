// SPDX-License-Identifier: Apache-2.0
// Directory-list patterns: the first input byte gives the pattern's length,
// the pattern follows and the rest is a name. The pattern is compiled and
// matched against the name, and the answer must agree with
//  - a plain dynamic-programming matcher of the same syntax, written here
//    from the rules (sets and ranges included), for every input; and
//  - fnmatch(3) without flags, wherever the two syntaxes read the pattern
//    alike (no backslash, no negation, no ']' or '[' in a set, ranges only
//    forwards within a-z, A-Z or 0-9) and fnmatch's own backtracking over
//    the stars stays affordable.
// A pattern the compiler refuses must have more than 16 parts or an open
// '['. The fuzzer's time limit catches a matcher that is not polynomial.
#include "fsi/internal.h"

#include <fnmatch.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One part of a pattern as the model reads it: a byte set (a literal byte,
// '?' or "[...]"), or a star.
struct Part {
    bool star = false;
    bool member[256] = {};
};

int order_position(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return 26 + (c - 'A');
    if (c >= '0' && c <= '9') return 52 + (c - '0');
    return -1;
}

char order_char(int position) {
    return "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[position];
}

// The model's reading; false for an open '['. `parts` counts the parts as
// the compiler does: each literal run, '?' and set, and a trailing star.
bool read_pattern(const std::string &p, std::vector<Part> &out, int &parts, bool &fnmatch_alike) {
    // The empty pattern is "*" here and matches only the empty name there.
    fnmatch_alike =
        !p.empty() && p.find('\\') == std::string::npos && p.find('\0') == std::string::npos;
    parts = 0;
    bool in_literal = false;
    for (size_t i = 0; i < p.size();) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        Part part;
        if (c == '*') {
            part.star = true;
            in_literal = false;
            ++i;
        } else if (c == '?') {
            for (bool &m : part.member)
                m = true;
            ++parts;
            in_literal = false;
            ++i;
        } else if (c == '[') {
            const size_t close = p.find(']', i + 1);
            if (close == std::string::npos) return false;
            if (close == i + 1) fnmatch_alike = false;
            const unsigned char first = static_cast<unsigned char>(p[i + 1]);
            if (first == '!' || first == '^') fnmatch_alike = false;
            for (size_t j = i + 1; j < close;) {
                const unsigned char x = static_cast<unsigned char>(p[j]);
                if (x == '[') fnmatch_alike = false;
                if (j + 2 < close && p[j + 1] == '-') {
                    const unsigned char y = static_cast<unsigned char>(p[j + 2]);
                    const int from = order_position(x), to = order_position(y);
                    // a-z, A-Z and 0-9 are positions 0-25, 26-51, 52-61.
                    if (from < 0 || to < from || from / 26 != to / 26) fnmatch_alike = false;
                    if (from >= 0 && to >= from) {
                        for (int r = from; r <= to; ++r)
                            part.member[static_cast<unsigned char>(order_char(r))] = true;
                        j += 3;
                        continue;
                    }
                }
                // A '-' inside a set and outside a range is read as a range
                // by fnmatch.
                if (x == '-' && j != i + 1 && j != close - 1) fnmatch_alike = false;
                part.member[x] = true;
                ++j;
            }
            ++parts;
            in_literal = false;
            i = close + 1;
        } else {
            part.member[c] = true;
            if (!in_literal) ++parts;
            in_literal = true;
            ++i;
        }
        out.push_back(part);
    }
    if (out.empty() || out.back().star) ++parts; // the rest of the name
    return true;
}

// Whether the parts match the whole name: match[j] is whether the parts so
// far match the name's first j bytes.
bool model_match(const std::vector<Part> &parts, const std::string &name) {
    if (parts.empty()) return true; // the empty pattern is "*"
    std::vector<char> match(name.size() + 1, 0), next(name.size() + 1);
    match[0] = 1;
    for (const Part &part : parts) {
        std::fill(next.begin(), next.end(), 0);
        if (part.star) {
            char reached = 0;
            for (size_t j = 0; j <= name.size(); ++j)
                next[j] = reached = static_cast<char>(reached | match[j]);
        } else {
            for (size_t j = 0; j < name.size(); ++j)
                if (match[j] && part.member[static_cast<unsigned char>(name[j])]) next[j + 1] = 1;
        }
        match.swap(next);
    }
    return match[name.size()] != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t pattern_length = data[0] < size - 1 ? data[0] : size - 1;
    const std::string text(reinterpret_cast<const char *>(data + 1), pattern_length);
    const std::string name(reinterpret_cast<const char *>(data + 1 + pattern_length),
                           size - 1 - pattern_length);

    // The pattern lives on the heap with exactly its bytes, so that a read
    // past it is seen.
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    wxrfs::pattern_t *pattern = static_cast<wxrfs::pattern_t *>(std::malloc(sizeof *pattern));
    const uint32_t rc = wxrfs::build_constraints(pattern, copy, text.size());

    std::vector<Part> parts;
    int part_count = 0;
    bool alike = false;
    const bool readable = read_pattern(text, parts, part_count, alike);
    const bool acceptable = readable && part_count <= 16;
    if ((rc == FSI1_Success) != acceptable) std::abort();

    if (rc == FSI1_Success) {
        if (pattern->count != static_cast<uint64_t>(part_count)) std::abort();
        unsigned char *bytes = static_cast<unsigned char *>(std::malloc(name.size() + 1));
        std::memcpy(bytes, name.data(), name.size());
        const bool ours = wxrfs::satisfies_constraints(pattern, bytes, name.size());
        std::free(bytes);
        if (ours != model_match(parts, name)) std::abort();

        size_t stars = 0;
        for (const Part &part : parts)
            stars += part.star;
        const bool affordable = stars <= 3 || name.size() <= 20;
        if (alike && affordable && name.find('\0') == std::string::npos) {
            const bool theirs = fnmatch(text.c_str(), name.c_str(), 0) == 0;
            if (ours != theirs) std::abort();
        }
    } else if (pattern->count != 0) {
        std::abort();
    }
    std::free(pattern);
    std::free(copy);
    return 0;
}
