// SPDX-License-Identifier: Apache-2.0
// The environment store: name syntax, hashing, entries, assignment and values.
//
// Every field of the store and every entry is guarded by store_lock (or
// touched during start-up, before any other thread can reach the state).
// Entries and texts are process storage: nothing is ever freed or rewritten,
// which is what lets callers keep value pointers without the lock.
//
// An entry is found through the name index (a hash of the name's bytes, in a
// table that grows with the entries), never by walking a bucket: the 257
// buckets and the chain only keep the order in which the entries stand.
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
    int32_t modifier;
};

// The name syntax: white space around, one modifier ':' or '?' after the
// name (with white space around it), and a modifier directly followed by a
// name character belongs to the name.
bool parse_name(const char *text, uint64_t length, parsed_name *out) {
    out->modifier = WXRSS_MOD_NONE;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    uint64_t i = 0;
    while (i < length && is_space(p[i]))
        ++i;
    const uint64_t start = i;
    for (;;) {
        while (i < length && weights.w[p[i]] != 0)
            ++i;
        if (i == start) return false; // no name character first
        const uint64_t end = i;
        // What trails the name: white space and at most one modifier.
        int32_t modifier = WXRSS_MOD_NONE;
        bool space = false;
        for (; i < length; ++i) {
            const unsigned char c = p[i];
            if (c == ':' || c == '?') {
                if (modifier != WXRSS_MOD_NONE) return false;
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
            return true;
        }
        // A name character right after a lone modifier character: A:B.
        if (weights.w[p[i]] == 0 || space || i != end + 1) return false;
        out->modifier = WXRSS_MOD_NONE;
    }
}

// The bucket hash: while bit 0x20 of h is clear, h is shifted right with
// 0x4000 fed back from bit 0; then the character's weight is added. A
// modifier character inside a name (A:B) does not enter it.
uint16_t bucket_hash(const char *name, uint64_t length) {
    uint16_t h = 0;
    for (uint64_t i = 0; i < length; ++i) {
        const uint16_t w = weights.w[static_cast<unsigned char>(name[i])];
        if (w == 0) continue;
        const uint32_t shifted = (h >> 1) ^ ((h & 1u) << 14);
        h = static_cast<uint16_t>(((h & 0x20u) != 0 ? h : shifted) + w);
    }
    return h;
}

// ---- the name index ------------------------------------------------------

// Clearing bit 0x20 of every byte folds the letters' case and keeps every
// other pair of name characters apart (digits fold to 0x10-0x19, '.' and
// '-' to 0x0E and 0x0D, '_' stays), so texts made of name characters are
// equal without regard to case exactly when their folded bytes are equal.
// The same holds for a modifier inside a name (':' and '?' fold to 0x1A and
// 0x1F), which the folding keeps apart from the rest.
constexpr uint64_t fold8 = 0xDFDFDFDFDFDFDFDFu;

inline uint64_t load8(const char *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline uint32_t load4(const char *p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Multiply and fold the 128-bit product: the mixing step of the index hash.
inline uint64_t mix(uint64_t a, uint64_t b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

// A hash of the folded bytes of a text, sixteen at a time; the last sixteen
// are the text's last bytes (overlapping those before), so nothing outside
// the text is read.
uint64_t name_hash(const char *p, uint64_t n) {
    constexpr uint64_t k0 = 0xA0761D6478BD642Fu;
    constexpr uint64_t k1 = 0xE7037ED1A0B428DBu;
    uint64_t h = k0 ^ n;
    uint64_t a;
    uint64_t b;
    if (n <= 16) {
        if (n >= 8) {
            a = load8(p);
            b = load8(p + n - 8);
        } else if (n >= 4) {
            a = load4(p);
            b = load4(p + n - 4);
        } else {
            const auto byte = [p](uint64_t i) {
                return uint64_t{static_cast<unsigned char>(p[i])};
            };
            a = n != 0 ? byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1) : 0;
            b = 0;
        }
    } else {
        uint64_t i = 0;
        for (; i + 16 < n; i += 16)
            h = mix((load8(p + i) & fold8) ^ k1, (load8(p + i + 8) & fold8) ^ h);
        a = load8(p + n - 16);
        b = load8(p + n - 8);
    }
    return mix((a & fold8) ^ k1, (b & fold8) ^ h);
}

// Equality of two texts byte for byte.
bool same_bytes(const char *a, const char *b, uint64_t n) {
    if (n >= 8) {
        for (uint64_t i = 0; i + 8 < n; i += 8)
            if (load8(a + i) != load8(b + i)) return false;
        return load8(a + n - 8) == load8(b + n - 8);
    }
    return std::memcmp(a, b, n) == 0;
}

// Equality without regard to case of two texts of name characters.
bool same_folded(const char *a, const char *b, uint64_t n) {
    if (n >= 8) {
        for (uint64_t i = 0; i + 8 < n; i += 8)
            if (((load8(a + i) ^ load8(b + i)) & fold8) != 0) return false;
        return ((load8(a + n - 8) ^ load8(b + n - 8)) & fold8) == 0;
    }
    for (uint64_t i = 0; i < n; ++i)
        if (((a[i] ^ b[i]) & 0xDF) != 0) return false;
    return true;
}

constexpr uint64_t index_first_slots = 512;

WXRSS_name_index_t *new_index(uint64_t slots) {
    if (slots > (UINT64_MAX - sizeof(WXRSS_name_index_t)) / sizeof(WXRSS_index_slot_t))
        return nullptr;
    auto *index = static_cast<WXRSS_name_index_t *>(
        std::calloc(1, sizeof(WXRSS_name_index_t) + slots * sizeof(WXRSS_index_slot_t)));
    if (index != nullptr) index->mask = slots - 1;
    return index;
}

void index_put(WXRSS_name_index_t *index, uint64_t hash, WXRSS_var_t *entry) {
    WXRSS_index_slot_t *slots = index->slots();
    uint64_t i = hash & index->mask;
    while (slots[i].entry != nullptr)
        i = (i + 1) & index->mask;
    slots[i] = {hash, entry};
    ++index->count;
}

// The indexed entry with this hash whose name of `length` bytes `same`
// accepts, or null.
template <typename Same>
WXRSS_var_t *probe(const WXRSS_cvt_t *cvt, uint64_t hash, uint64_t length, Same same) {
    WXRSS_name_index_t *index = cvt->name_index;
    if (index == nullptr) return nullptr;
    const WXRSS_index_slot_t *slots = index->slots();
    for (uint64_t i = hash & index->mask;; i = (i + 1) & index->mask) {
        WXRSS_var_t *e = slots[i].entry;
        if (e == nullptr) return nullptr;
        if (slots[i].hash == hash && e->name_length == length && same(e->name)) return e;
    }
}

// The entry of a name (name characters only), whatever the case it is given in.
WXRSS_var_t *index_find(const WXRSS_cvt_t *cvt, uint64_t hash, const char *name, uint64_t length) {
    return probe(cvt, hash, length,
                 [&](const char *stored) { return same_folded(stored, name, length); });
}

// The entry whose stored name is exactly `text`, byte for byte: the usual
// lookup, of a name written as it is stored, needs no parse. (A text that
// equals a stored name parses to that name, with no modifier.)
WXRSS_var_t *find_as_stored(const WXRSS_cvt_t *cvt, const char *text, uint64_t length) {
    if (cvt->name_index == nullptr) return nullptr;
    return probe(cvt, name_hash(text, length), length,
                 [&](const char *stored) { return same_bytes(stored, text, length); });
}

// Room in the index for one more entry: the table doubles before it is half
// full. When it cannot grow it takes entries until one empty slot is left,
// which ends every search; after that no entry can be created.
bool index_reserve(WXRSS_cvt_t *cvt) {
    WXRSS_name_index_t *index = cvt->name_index;
    const uint64_t slots = index != nullptr ? index->mask + 1 : 0;
    if (index != nullptr && (index->count + 1) * 2 <= slots) return true;
    WXRSS_name_index_t *grown = new_index(slots != 0 ? slots * 2 : index_first_slots);
    if (grown == nullptr) return index != nullptr && index->count + 2 <= slots;
    if (index != nullptr) {
        const WXRSS_index_slot_t *old = index->slots();
        for (uint64_t i = 0; i < slots; ++i)
            if (old[i].entry != nullptr) index_put(grown, old[i].hash, old[i].entry);
        std::free(index);
    }
    cvt->name_index = grown;
    return true;
}

// ---- entries -------------------------------------------------------------

// Equality of a stored (upper-case) name and a name as given, which may hold
// anything: byte by byte, so that nothing past a difference is read.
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

// Guarded like the store (store_lock or start-up).
constinit uint64_t shortages = 0;

// Heap texts kept as values when process storage gave no block for them.
// Like process storage they are never freed, and this list keeps them
// reachable after later values have replaced them.
struct kept_text {
    kept_text *next;
    char *text;
};
constinit kept_text *kept_texts = nullptr;

bool keep_heap_text(char *text) {
    auto *k = static_cast<kept_text *>(std::malloc(sizeof(kept_text)));
    if (k == nullptr) return false;
    *k = {kept_texts, text};
    kept_texts = k;
    return true;
}

// A new entry, complete or not at all: the value the process environment
// holds for it is copied before the entry is linked, so that a shortage does
// not leave an entry that has lost that value for good. A shortage is noted
// for the computation under way, which lacks whatever the entry would give.
WXRSS_var_t *create_entry(WXRSS_cvt_t *cvt, const parsed_name &parsed, uint64_t hash) {
    auto *e = index_reserve(cvt) ? static_cast<WXRSS_var_t *>(
                                       BSS1_ProcessStg(sizeof(WXRSS_var_t) + parsed.length + 1, 0))
                                 : nullptr;
    if (e == nullptr) {
        WXRSS_NoteShortage();
        return nullptr;
    }
    char *stored = reinterpret_cast<char *>(e + 1);
    for (uint64_t i = 0; i < parsed.length; ++i)
        stored[i] = static_cast<char>(upper(static_cast<unsigned char>(parsed.start[i])));
    e->name = stored;
    e->host_name = stored;
    e->name_length = parsed.length;
    if (cvt->ignore_host == 0) {
        if (const char *host = std::getenv(e->host_name)) {
            const uint64_t length = std::strlen(host);
            char *text = new_text(host, length);
            if (text == nullptr) {
                WXRSS_NoteShortage();
                return nullptr; // the block stays unused
            }
            e->text = text;
            e->value = text;
            e->text_length = length;
            e->flags = WXRSS_VAR_HOST;
        }
    }

    const auto bucket = static_cast<uint16_t>(bucket_hash(stored, parsed.length) % WXRSS_BUCKETS);
    e->bucket = bucket;
    // A bucket's entries stand together in the chain, after its first one.
    if (WXRSS_var_t *first = cvt->buckets[bucket]) {
        e->next = first->next;
        first->next = e;
    } else {
        e->next = cvt->chain;
        cvt->chain = e;
        cvt->buckets[bucket] = e;
        ++cvt->bucket_count;
    }
    ++cvt->entry_count;
    index_put(cvt->name_index, hash, e);
    if (e->text != nullptr) cvt->generation += 3; // an assignment of the host's value
    return e;
}

} // namespace

bool WXRSS_SameName(const char *a, const char *b, uint64_t length) {
    // BSS1_Match takes an explicit length only below 2^32; names are far shorter.
    if (length == 0) return true;
    if (length > UINT32_MAX) return false;
    return BSS1_Match(a, b, static_cast<uint32_t>(length)) == 0;
}

uint64_t WXRSS_Shortages() {
    return shortages;
}

void WXRSS_NoteShortage() {
    ++shortages;
}

WXRSS_var_t *WXRSS_PrefixEntry(WXRSS_cvt_t *cvt) {
    if (cvt->prefix_entry == nullptr) {
        WXRSS_var_t *e = WXRSS_VarFind(cvt, "WXR_VARPREFIX", 0, nullptr, WXRSS_find::or_create);
        if (e == nullptr) return nullptr;
        // Environment files may replace it; its text is never evaluated.
        e->flags = static_cast<uint8_t>((e->flags & ~WXRSS_VAR_HOST) | WXRSS_VAR_LITERAL);
        cvt->prefix_entry = e;
    }
    return cvt->prefix_entry;
}

WXRSS_var_t *WXRSS_PathEntry(WXRSS_cvt_t *cvt) {
    if (cvt->path_entry == nullptr) {
        WXRSS_var_t *e = WXRSS_VarFind(cvt, "WXR_ENVPATH", 0, nullptr, WXRSS_find::or_create);
        if (e == nullptr) return nullptr;
        // From now on it lists the files read.
        e->flags &= static_cast<uint8_t>(~WXRSS_VAR_HOST);
        WXRSS_VarSet(cvt, e, "", 0, WXRSS_set::replace);
        cvt->path_entry = e;
    }
    return cvt->path_entry;
}

bool WXRSS_NameValid(const char *name, uint64_t length) {
    parsed_name parsed{};
    return name != nullptr && parse_name(name, length, &parsed);
}

WXRSS_var_t *WXRSS_VarFind(WXRSS_cvt_t *cvt, const char *name, uint64_t length, int32_t *modifier,
                           WXRSS_find mode) {
    if (name != nullptr && length == 0) length = std::strlen(name);
    if (name != nullptr && length != 0) {
        if (WXRSS_var_t *e = find_as_stored(cvt, name, length)) {
            if (modifier != nullptr) *modifier = WXRSS_MOD_NONE;
            ++e->uses;
            return e;
        }
    }
    parsed_name parsed{};
    const bool valid = name != nullptr && parse_name(name, length, &parsed);
    if (modifier != nullptr) *modifier = parsed.modifier;
    if (!valid) return nullptr;

    const uint64_t hash = name_hash(parsed.start, parsed.length);
    if (WXRSS_var_t *e = index_find(cvt, hash, parsed.start, parsed.length)) {
        ++e->uses;
        return e;
    }
    return mode == WXRSS_find::or_create ? create_entry(cvt, parsed, hash) : nullptr;
}

bool WXRSS_VarSet(WXRSS_cvt_t *cvt, WXRSS_var_t *entry, const char *text, uint64_t length,
                  WXRSS_set mode) {
    if (entry == nullptr) return false;
    if ((entry->flags & WXRSS_VAR_HOST) && cvt->ignore_host == 0) return true;
    const uint64_t old =
        mode == WXRSS_set::append && entry->text != nullptr ? entry->text_length : 0;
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
        const uint32_t generation = cvt->generation;
        bool short_of_memory = false;
        char *result = WXRSS_EvaluateString(cvt, entry->text, entry->text_length, &short_of_memory);
        const uint64_t length = result != nullptr ? std::strlen(result) : 0;
        const char *current = entry->value;
        if (!short_of_memory && length == entry->text_length &&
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
        } else if (keep_heap_text(result)) {
            entry->value = result;
            result = nullptr; // the heap text itself becomes the value
        } else {
            entry->value = const_cast<char *>(empty_text);
            short_of_memory = true;
            WXRSS_NoteShortage();
        }
        std::free(result);
        // A value that lacks pieces is handed out this once but not stamped
        // as current, so the next reading evaluates again.
        if (!short_of_memory) entry->stamp = generation;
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
        // Exactly as stored (terminators included), or in another case.
        if (std::strncmp(e->name, names, n + 1) == 0 ||
            (same_stored(e->name, names, n) && names[n] == '\0')) {
            ++e->uses;
            return WXRSS_VarValue(cvt, e);
        }
    }
    const char *p = names;
    for (;;) {
        const char *eq = strchrnul(p, '=');
        const auto length = static_cast<uint64_t>(eq - p);
        if (length != 0) {
            int32_t modifier = WXRSS_MOD_NONE;
            if (WXRSS_var_t *e = WXRSS_VarFind(cvt, p, length, &modifier, WXRSS_find::or_create)) {
                if (p == names && *eq == '\0' && e->name_length == length)
                    recent = {names, e}; // a plain name, nothing around it
                const char *value = modifier == WXRSS_MOD_TEXT ? e->text : WXRSS_VarValue(cvt, e);
                if (value != nullptr) return value;
            }
        }
        if (*eq == '\0') return nullptr;
        p = eq + 1;
    }
}
