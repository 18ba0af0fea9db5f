// SPDX-License-Identifier: Apache-2.0
// Name constraints: the pattern compiler (build_constraints, set_mask) and
// the matcher (satisfies_constraints) of directory lists.
//
// A pattern is a sequence of parts of fixed width (literal runs, '?', sets)
// cut into runs by '*'. The matcher places each run at the first position
// where it fits: if a run fits nowhere after the earliest place of the run
// before it, no later place of that earlier run can help, since a later
// start only leaves fewer bytes. So a failing part never sends the matcher
// back past its own '*', and each run is tried at most once per byte of the
// name. The run after the last '*' of a pattern without a trailing '*' has
// only one place, at the end of the name, and is tried there alone.
//
// Bytes are unsigned throughout: a byte of 0x80 or more indexes the set masks
// as 128 to 255.
#include "fsi/internal.h"

#include <cstring>

namespace wxrfs {

namespace {

// The order in which a range x-y adds its characters.
constexpr char range_order[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int range_positions = sizeof range_order - 1;

// The position of `c` in range_order, or -1.
int range_position(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return 26 + (c - 'A');
    if (c >= '0' && c <= '9') return 52 + (c - '0');
    return -1;
}

bool is_meta(unsigned char c) {
    return c == '?' || c == '*' || c == '[';
}

void set_mask(constraint_t *constraint, unsigned char c) {
    constraint->mask[c / 8] = static_cast<uint8_t>(constraint->mask[c / 8] | (1u << (c % 8)));
}

bool in_mask(const constraint_t &constraint, unsigned char c) {
    return (constraint.mask[c / 8] >> (c % 8) & 1u) != 0;
}

uint64_t width(const constraint_t &constraint) {
    return constraint.kind == constraint_kind::literal ? constraint.length : 1;
}

// Whether `c` matches at `p`, and where it leaves the name.
bool match_one(const constraint_t &c, const unsigned char *name, uint64_t length, uint64_t &p) {
    switch (c.kind) {
    case constraint_kind::literal:
        if (length - p < c.length || std::memcmp(name + p, c.text, c.length) != 0) return false;
        p += c.length;
        return true;
    case constraint_kind::set:
        if (p == length || !in_mask(c, name[p])) return false;
        ++p;
        return true;
    case constraint_kind::any:
        if (p == length) return false;
        ++p;
        return true;
    case constraint_kind::rest:
        p = length;
        return true;
    }
    return false;
}

// Moves `p` to the next place where the literal `c` occurs, if any. Names
// are short: a scan for the first byte beats a general substring search.
bool find_literal(const constraint_t &c, const unsigned char *name, uint64_t length, uint64_t &p) {
    const unsigned char first = c.text[0];
    while (length - p >= c.length) {
        const void *at = std::memchr(name + p, first, length - p - c.length + 1);
        if (at == nullptr) return false;
        p = static_cast<uint64_t>(static_cast<const unsigned char *>(at) - name);
        if (std::memcmp(name + p + 1, c.text + 1, c.length - 1) == 0) return true;
        ++p;
    }
    return false;
}

} // namespace

uint32_t build_constraints(pattern_t *pattern, const char *text, uint64_t length) {
    std::memset(pattern, 0, sizeof *pattern);
    if (length == 0) {
        text = "*";
        length = 1;
    }
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    uint64_t restart = 0;
    uint64_t count = 0;
    uint64_t pos = 0;
    while (pos < length && count < max_constraints) {
        const unsigned char c = s[pos];
        if (c == '*') {
            restart = count + 1;
            ++pos;
            continue;
        }
        constraint_t &k = pattern->constraints[count];
        k.restart = restart;
        if (c == '?') {
            k.kind = constraint_kind::any;
            ++pos;
        } else if (c == '[') {
            const void *close = std::memchr(s + pos + 1, ']', length - pos - 1);
            if (close == nullptr) break;
            const uint64_t end =
                static_cast<uint64_t>(static_cast<const unsigned char *>(close) - s);
            k.kind = constraint_kind::set;
            for (uint64_t j = pos + 1; j < end;) {
                const int from = range_position(s[j]);
                const int to = j + 2 < end && s[j + 1] == '-' ? range_position(s[j + 2]) : -1;
                if (from >= 0 && to >= from) {
                    for (int r = from; r <= to; ++r)
                        set_mask(&k, static_cast<unsigned char>(range_order[r]));
                    j += 3;
                } else {
                    set_mask(&k, s[j]);
                    ++j;
                }
            }
            pos = end + 1;
        } else {
            const uint64_t start = pos;
            while (pos < length && !is_meta(s[pos]))
                ++pos;
            k.kind = constraint_kind::literal;
            k.text = s + start;
            k.length = pos - start;
        }
        ++count;
    }
    static_assert(range_positions == 62);
    if (pos < length) {
        std::memset(pattern, 0, sizeof *pattern);
        return FSI1_TooComplex;
    }
    if (restart > count) {
        // A trailing '*': count is below 16 here, or the '*' would be left over.
        constraint_t &k = pattern->constraints[count++];
        k.kind = constraint_kind::rest;
        k.restart = 0;
    }
    pattern->count = count;
    pattern->tail = count;
    const constraint_t &last = pattern->constraints[count - 1];
    if (last.kind != constraint_kind::rest && last.restart != 0) {
        pattern->tail = last.restart - 1;
        for (uint64_t i = pattern->tail; i < count; ++i)
            pattern->tail_width += width(pattern->constraints[i]);
    }
    return FSI1_Success;
}

bool satisfies_constraints(const pattern_t *pattern, const unsigned char *name, uint64_t length) {
    const constraint_t *parts = pattern->constraints;
    const uint64_t count = pattern->count;
    uint64_t i = 0;
    uint64_t p = 0;
    uint64_t start = 0; // where the current attempt of the run after the last '*' began
    for (;;) {
        uint64_t restart;
        if (i < count) {
            const constraint_t &c = parts[i];
            if (c.restart == i + 1) {
                // The first part after a '*': a new attempt of its run, at
                // the end of the name for the last run, else at the next
                // place where the run's leading literal occurs.
                if (i == pattern->tail) {
                    if (length - p < pattern->tail_width) return false;
                    p = length - pattern->tail_width;
                } else if (c.kind == constraint_kind::literal) {
                    if (!find_literal(c, name, length, p)) return false;
                }
                start = p;
            }
            if (match_one(c, name, length, p)) {
                ++i;
                continue;
            }
            restart = c.restart;
        } else {
            if (p == length) return true;
            if (count == 0) return false;
            restart = parts[count - 1].restart;
        }
        // Retry the run one byte further on, if it has a '*' before it and
        // can move; the run at the end of the name cannot.
        if (restart == 0 || restart - 1 == pattern->tail || start >= length) return false;
        i = restart - 1;
        p = start + 1;
    }
}

} // namespace wxrfs
