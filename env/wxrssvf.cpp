// SPDX-License-Identifier: Apache-2.0
// The environment store: name syntax, hashing, entries, assignment and values.
//
// Every field of the store and every entry is guarded by store_lock (or
// touched during start-up, before any other thread can reach the state).
// Entries and texts are process storage: nothing is ever freed or rewritten,
// which is what lets callers keep value pointers without the lock.
#include "env/internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Hash weights by character: consecutive primes for a-z (either case), 0-9,
// '_', '.', '-'; 0 marks a character that cannot stand in a name.
constexpr auto weights = [] {
    struct table {
        uint16_t w[256];
    } t{};
    constexpr uint16_t primes[] = {3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,
                                   47,  53,  59,  61,  67,  71,  73,  79,  83,  89,  97,  101, 103,
                                   107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173};
    for (int i = 0; i < 26; ++i) {
        t.w['a' + i] = primes[i];
        t.w['A' + i] = primes[i];
    }
    for (int i = 0; i < 10; ++i)
        t.w['0' + i] = primes[26 + i];
    t.w[static_cast<unsigned char>('_')] = primes[36];
    t.w[static_cast<unsigned char>('.')] = primes[37];
    t.w[static_cast<unsigned char>('-')] = primes[38];
    return t;
}();

constexpr bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr unsigned char upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

// The outcome of parsing a name: its characters [start, start + length).
struct parsed_name {
    const char *start;
    uint64_t length;
    uint16_t hash;
    int32_t modifier;
};

// One step of the hash: while bit 0x20 is clear, h is shifted right with
// 0x4000 fed back from bit 0; then the weight is added. Written as a select,
// since the bit flips unpredictably from character to character.
inline uint16_t hash_step(uint16_t h, uint16_t w) {
    const uint32_t shifted = (h >> 1) ^ ((h & 1u) << 14);
    const uint32_t next = (h & 0x20u) != 0 ? h : shifted;
    return static_cast<uint16_t>(next + w);
}

// The name syntax: white space around, one modifier ':' or '?' after the
// name (with white space around it), and a modifier directly followed by a
// name character belongs to the name without entering the hash.
bool parse_name(const char *text, uint64_t length, parsed_name *out) {
    out->modifier = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    uint64_t i = 0;
    while (i < length && is_space(p[i]))
        ++i;
    const uint64_t start = i;
    uint16_t h = 0;
    for (;;) {
        // A run of name characters.
        uint16_t w;
        while (i < length && (w = weights.w[p[i]]) != 0) {
            h = hash_step(h, w);
            ++i;
        }
        if (i == start) return false; // no name character first
        const uint64_t end = i;
        // What trails the name: white space and at most one modifier.
        int32_t modifier = 0;
        bool space = false;
        for (; i < length; ++i) {
            const unsigned char c = p[i];
            if (c == ':' || c == '?') {
                if (modifier != 0) return false;
                modifier = c == ':' ? WXRSS_MOD_REPLACE : WXRSS_MOD_TEXT;
                out->modifier = modifier;
            } else if (is_space(c)) {
                space = true;
            } else {
                break;
            }
        }
        if (i == length) {
            out->start = text + start;
            out->length = end - start;
            out->hash = h;
            return true;
        }
        // A name character right after a lone modifier character: A:B.
        if (weights.w[p[i]] == 0 || space || i != end + 1) return false;
        out->modifier = 0;
    }
}

// Equality of a stored (upper-case) name and a name as given: the lookup's
// hot path, so the stored side is not case-folded again.
bool same_stored(const char *stored, const char *given, uint64_t length) {
    for (uint64_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(stored[i]) != upper(static_cast<unsigned char>(given[i])))
            return false;
    return true;
}

char *new_text(const char *text, uint64_t length) {
    auto *block = static_cast<char *>(BSS1_ProcessStg(length + 1, BSS1_STG_UNALIGNED));
    if (block != nullptr && length != 0) std::memcpy(block, text, length);
    return block;
}

constexpr char empty_text[1] = "";

} // namespace

bool WXRSS_SameName(const char *a, const char *b, uint64_t length) {
    // BSS1_Match takes an explicit length only below 2^32; names are far shorter.
    if (length == 0) return true;
    if (length > UINT32_MAX) return false;
    return BSS1_Match(a, b, static_cast<uint32_t>(length)) == 0;
}

WXRSS_var_t *WXRSS_VarFind(WXRSS_cvt_t *cvt, const char *name, uint64_t length, int32_t *modifier,
                           int32_t find_only) {
    parsed_name parsed{};
    if (name != nullptr && length == 0) length = std::strlen(name);
    const bool valid = name != nullptr && parse_name(name, length, &parsed);
    if (modifier != nullptr) *modifier = valid || name != nullptr ? parsed.modifier : 0;
    if (!valid) return nullptr;

    const auto bucket = static_cast<uint16_t>(parsed.hash % WXRSS_BUCKETS);
    WXRSS_var_t *first = cvt->buckets[bucket];
    for (WXRSS_var_t *e = first; e != nullptr && e->bucket == bucket; e = e->next) {
        if (e->name_length == parsed.length && same_stored(e->name, parsed.start, parsed.length)) {
            ++e->uses;
            return e;
        }
    }
    if (find_only) return nullptr;

    auto *e =
        static_cast<WXRSS_var_t *>(BSS1_ProcessStg(sizeof(WXRSS_var_t) + parsed.length + 1, 0));
    if (e == nullptr) return nullptr;
    char *stored = reinterpret_cast<char *>(e + 1);
    for (uint64_t i = 0; i < parsed.length; ++i)
        stored[i] = static_cast<char>(upper(static_cast<unsigned char>(parsed.start[i])));
    e->name = stored;
    e->host_name = stored;
    e->name_length = parsed.length;
    e->bucket = bucket;
    if (first != nullptr) {
        e->next = first->next;
        first->next = e;
    } else {
        e->next = cvt->chain;
        cvt->chain = e;
        cvt->buckets[bucket] = e;
        ++cvt->bucket_count;
    }
    ++cvt->entry_count;

    if (cvt->ignore_host == 0) {
        if (const char *host = std::getenv(e->host_name)) {
            if (WXRSS_VarSet(cvt, e, host, std::strlen(host), 0)) e->flags |= WXRSS_VAR_HOST;
        }
    }
    return e;
}

bool WXRSS_VarSet(WXRSS_cvt_t *cvt, WXRSS_var_t *entry, const char *text, uint64_t length,
                  int32_t append) {
    if (entry == nullptr) return false;
    if ((entry->flags & WXRSS_VAR_HOST) && cvt->ignore_host == 0) return true;
    const uint64_t old = append && entry->text != nullptr ? entry->text_length : 0;
    if (length > UINT64_MAX - old - 1) return false;
    auto *block = static_cast<char *>(BSS1_ProcessStg(old + length + 1, BSS1_STG_UNALIGNED));
    if (block == nullptr) return false;
    if (old != 0) std::memcpy(block, entry->text, old);
    if (length != 0) std::memcpy(block + old, text, length);
    entry->text_length = old + length;
    entry->flags &= static_cast<uint8_t>(~WXRSS_VAR_HOST);
    // A literal mark that a reading found only held for the old text.
    if (entry->flags & WXRSS_VAR_FOUND_LITERAL)
        entry->flags &= static_cast<uint8_t>(~(WXRSS_VAR_LITERAL | WXRSS_VAR_FOUND_LITERAL));
    // The old blocks stay as they are: callers may still be reading them.
    entry->text = block;
    entry->value = block;
    cvt->generation += 3;
    return true;
}

const char *WXRSS_VarValue(WXRSS_cvt_t *cvt, WXRSS_var_t *entry) {
    if (entry == nullptr) return nullptr;
    if (entry->text_length != 0 && entry->stamp != cvt->generation &&
        (entry->flags & WXRSS_VAR_LITERAL) == 0) {
        entry->stamp = cvt->generation;
        char *result = WXRSS_EvaluateString(cvt, entry->text, entry->text_length);
        const uint64_t length = result != nullptr ? std::strlen(result) : 0;
        const char *current = entry->value;
        if (result != nullptr && length == entry->text_length &&
            std::memcmp(result, entry->text, length) == 0) {
            // No references: the value is the text from now on.
            entry->flags |= WXRSS_VAR_LITERAL | WXRSS_VAR_FOUND_LITERAL;
            if (current != entry->text) entry->value = entry->text;
        } else if (current != nullptr &&
                   std::strncmp(current, result != nullptr ? result : "", length + 1) == 0) {
            // Same text as before: keep the block, so that a host that reads a
            // referring value after every unrelated assignment does not grow.
        } else if (result == nullptr) {
            entry->value = const_cast<char *>(empty_text);
        } else if (char *block = new_text(result, length)) {
            entry->value = block;
        } else {
            entry->value = result;
            result = nullptr; // the heap text itself becomes the value
        }
        std::free(result);
    }
    return entry->value;
}

const char *WXRSS_VarGet(WXRSS_cvt_t *cvt, const char *names) {
    if (names == nullptr) return nullptr;
    // The text is exactly the entry's name (and nothing else): the lookup
    // below would find that entry with no modifier, so its result is taken
    // directly. The check makes a stale hint harmless.
    WXRSS_recent_t &recent = cvt->recent[(reinterpret_cast<uintptr_t>(names) >> 3) % WXRSS_RECENT];
    if (recent.text == names) {
        WXRSS_var_t *e = recent.entry;
        const uint64_t n = e->name_length;
        if (same_stored(e->name, names, n) && names[n] == '\0') {
            ++e->uses;
            return WXRSS_VarValue(cvt, e);
        }
    }
    const char *p = names;
    for (;;) {
        const char *eq = std::strchr(p, '=');
        const uint64_t length = eq != nullptr ? static_cast<uint64_t>(eq - p) : std::strlen(p);
        if (length != 0) {
            int32_t modifier = 0;
            if (WXRSS_var_t *e = WXRSS_VarFind(cvt, p, length, &modifier, 0)) {
                if (p == names && eq == nullptr && e->name_length == length)
                    recent = {names, e}; // a plain name, nothing around it
                const char *value = modifier == WXRSS_MOD_TEXT ? e->text : WXRSS_VarValue(cvt, e);
                if (value != nullptr) return value;
            }
        }
        if (eq == nullptr) return nullptr;
        p = eq + 1;
    }
}
