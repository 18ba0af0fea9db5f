// SPDX-License-Identifier: Apache-2.0
// The format directive engine.
//
// Output is cut into line segments while it is copied: short literal runs
// and texts are copied byte by byte while their end and line ends are looked
// for; longer ones are copied in blocks of 16 bytes, or 32 where the
// processor can, each block tested for the run's end and line ends as it is
// copied, so that one pass over the text searches and copies it. A segment is ended lazily, only
// when more text arrives for a full one. Numbers are laid out in place when they fit the current
// segment. Nothing is allocated per call: floating conversions use a work area kept per thread.
#include "runtime/state.h"
#include "format/internal.h"
#include "runtime/internal.h"

#include <array>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr char LowerTable[] = "0123456789abcdef";
constexpr char UpperTable[] = "0123456789ABCDEF";

// Two decimal digits per entry, for the base-10 conversion.
constexpr char decimal_pairs[] = "00010203040506070809"
                                 "10111213141516171819"
                                 "20212223242526272829"
                                 "30313233343536373839"
                                 "40414243444546474849"
                                 "50515253545556575859"
                                 "60616263646566676869"
                                 "70717273747576777879"
                                 "80818283848586878889"
                                 "90919293949596979899";

constexpr size_t scratch_size = 128;
constexpr size_t digit_room = 24;
constexpr size_t work_size = 16384;
constexpr uint64_t short_run = 16;

// The work area of floating conversions, one per thread: made at the first
// conversion of a thread and kept until the thread ends, so that a conversion
// costs no allocation. A thread that cannot get one converts nothing.
constinit BSS1_descriptor_t work_area_BSS1__T = BSS1_DESCRIPTOR_INIT(work_size, nullptr, nullptr);

char *work_area() {
    return static_cast<char *>(BSS1_ResolveThread(&work_area_BSS1__T, "wxrsspf", __LINE__));
}

enum : uint32_t {
    zero_pad = 1u << 0,
    short_flag = 1u << 1,
    long_flag = 1u << 2,
    long_long = 1u << 3,
    left_justify = 1u << 4,
    plus_flag = 1u << 5,
    space_flag = 1u << 6,
    alternate = 1u << 7,
    signed_flag = 1u << 8,
    upper_case = 1u << 9,
    width_given = 1u << 10,
    precision_given = 1u << 11,
};

struct directive {
    uint32_t flags;
    int64_t width;
    int64_t precision;
};

// The stream and the characters this call has produced (what %n stores).
struct call_state {
    BSS1_format_t *stream;
    uint64_t count;
};

// Copies n bytes, n at most a segment's 127: fixed-size moves, overlapping at
// the end, in place of a library call for every piece of a segment.
inline void copy_piece(uint8_t *to, const char *from, uint64_t n) {
    if (n >= 16) {
        for (uint64_t i = 0; i + 16 < n; i += 16)
            std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n != 0) {
        to[0] = static_cast<uint8_t>(from[0]);
        to[n / 2] = static_cast<uint8_t>(from[n / 2]);
        to[n - 1] = static_cast<uint8_t>(from[n - 1]);
    }
}

// n copies of c, n at most 127, likewise without a library call.
inline void fill_piece(char *to, char c, uint64_t n) {
    if (n >= 8) {
        const uint64_t pattern = 0x0101010101010101ull * static_cast<uint8_t>(c);
        for (uint64_t i = 0; i + 8 < n; i += 8)
            std::memcpy(to + i, &pattern, 8);
        std::memcpy(to + n - 8, &pattern, 8);
    } else {
        for (uint64_t i = 0; i < n; ++i)
            to[i] = c;
    }
}

// Ends the current segment, with the continuation bit given.
inline void end_line(BSS1_format_t *s, uint8_t continuation) {
    uint8_t *header = s->current;
    *header = static_cast<uint8_t>(s->fill | continuation);
    s->current = header + s->fill + 1;
    *s->current = 0;
    s->remaining -= s->fill + 1;
    ++s->complete;
    s->fill = s->indent;
    if (s->limit >= s->remaining) WXRSS_FlushBuffer(s, WXRSS_FLUSH_CUT);
}

// The stream's segment counters, held in locals while a long text is copied
// (the copies write bytes, which could alias the stream's fields and would
// make each a reload). They go back to the stream before a flush and at the
// end, and only then is the header of the segment being filled zero, as the
// end of the buffer's segments must be once the stream is seen from outside.
struct segment_cursor {
    BSS1_format_t *const s;
    const uint64_t limit;
    const uint64_t indent;
    uint8_t *current;
    uint64_t fill;
    uint64_t remaining;
    uint64_t complete;

    [[gnu::always_inline]] explicit segment_cursor(BSS1_format_t *stream)
        : s(stream), limit(stream->limit), indent(stream->indent), current(stream->current),
          fill(stream->fill), remaining(stream->remaining), complete(stream->complete) {}

    // Where the next byte of the current segment goes.
    [[gnu::always_inline]] uint8_t *at() const { return current + 1 + fill; }

    [[gnu::always_inline]] void store() const {
        *current = 0;
        s->current = current;
        s->remaining = remaining;
        s->complete = complete;
        s->fill = fill;
    }

    // Ends the current segment, with the continuation bit given; flushes when
    // the buffer has no room for another whole one.
    [[gnu::always_inline]] void end_segment(uint8_t continuation) {
        *current = static_cast<uint8_t>(fill | continuation);
        current += fill + 1;
        remaining -= fill + 1;
        ++complete;
        fill = indent;
        if (limit >= remaining) {
            store();
            WXRSS_FlushBuffer(s, WXRSS_FLUSH_CUT);
            current = s->current;
            remaining = s->remaining;
            complete = s->complete;
        }
    }
};

// Vectors of W bytes in the compiler's generic vector types: the code that
// uses them has no instruction set of its own, so each copy of a loop that
// includes it is compiled for the vectors of its function (16 bytes for every
// x86-64 processor, 32 where AVX2 is there). No function takes or returns a
// vector, so none depends on the calling convention of one instruction set.
template <size_t W> struct bytes_of {
    typedef char vector __attribute__((vector_size(W), aligned(1), may_alias));
};

// Copies n bytes, n at most a segment's 127, in W-byte moves, the last one
// overlapping those before it.
template <size_t W>
[[gnu::always_inline]] inline void copy_vectors(uint8_t *to, const char *from, uint64_t n) {
    if (n < W) {
        copy_piece(to, from, n);
        return;
    }
    typename bytes_of<W>::vector v;
    for (uint64_t i = 0; i + W < n; i += W) {
        std::memcpy(&v, from + i, W);
        std::memcpy(to + i, &v, W);
    }
    std::memcpy(&v, from + n - W, W);
    std::memcpy(to + n - W, &v, W);
}

// Text that does not fit the current segment: full segments are ended as the
// text fills them.
template <size_t W>
[[gnu::always_inline]] inline void put_long_by(BSS1_format_t *s, const char *text,
                                               uint64_t length) {
    segment_cursor c(s);
    while (length != 0) {
        if (c.fill == c.limit) c.end_segment(WXRSS_SEGMENT_CONTINUES);
        const uint64_t room = c.limit - c.fill;
        const uint64_t n = length < room ? length : room;
        copy_vectors<W>(c.at(), text, n);
        c.fill += n;
        text += n;
        length -= n;
    }
    c.store();
}

[[gnu::noinline]] void put_long_16(BSS1_format_t *s, const char *text, uint64_t length) {
    put_long_by<16>(s, text, length);
}

#if defined(__x86_64__)

[[gnu::noinline, gnu::target("avx2")]] void put_long_32(BSS1_format_t *s, const char *text,
                                                        uint64_t length) {
    put_long_by<32>(s, text, length);
}

// Whether the processor and the system support AVX2, asked once: 0 not yet
// known, 1 no, 2 yes.
constinit int32_t avx2_state = 0;

[[gnu::cold]] bool find_avx2() {
    unsigned a, b, c, d;
    bool usable = false;
    if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
        unsigned low, high;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        const bool ymm_saved = (low & 6) == 6; // the system saves the vector state
        usable = ymm_saved && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) != 0;
    }
    std::atomic_ref(avx2_state).store(usable ? 2 : 1, std::memory_order_relaxed);
    return usable;
}

inline void put_long(BSS1_format_t *s, const char *text, uint64_t length) {
    const int32_t state = std::atomic_ref(avx2_state).load(std::memory_order_relaxed);
    if (state == 2 || (state == 0 && find_avx2())) return put_long_32(s, text, length);
    put_long_16(s, text, length);
}

// ---- runs copied while they are searched ----------------------------------
//
// A long run is read W bytes at a time: each block is tested at once for the
// bytes that end the run or a line and, when it holds none, stored whole into
// the current segment. One pass over the text does the search for its end,
// the search for its line ends and the copy.
//
// A block may read past the end of the run, though never into a page the
// text does not reach: a block that would cross a page boundary is taken
// only once the aligned block that ends the page showed the text goes on.
// To the sanitizers such reads are overruns of the text's object, so the
// functions that make them are not instrumented.

constexpr uintptr_t page_size = 4096; // the smallest page of the platform

// The blocks of W bytes, handled by address: no function takes or returns a
// vector, so none depends on the calling convention of one instruction set
// (the helpers below have none of their own and are inlined only where the
// optimiser flattens them into the function that has one).
template <size_t W> struct block_of;

template <> struct block_of<16> {
    // One bit for each byte at `at` that stops the run: the end of the text,
    // a line end and, for a literal, a '%'.
    template <bool Literal>
    __attribute__((no_sanitize("address", "thread"))) static uint32_t stops(const char *at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        if (Literal) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('%')));
        return static_cast<uint32_t>(_mm_movemask_epi8(m));
    }
    static void move(uint8_t *to, const char *from) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(from)));
    }
};

template <> struct block_of<32> {
    // The stops found with one table look-up by each byte's low four bits:
    // the table holds the stop with those bits ('\0', '\n', '%'), or zero,
    // which no other byte equals; bytes from 0x80 look up zero too.
    template <bool Literal> [[gnu::target("avx2")]] static __m256i hits(__m256i v) {
        const __m256i table =
            _mm256_setr_epi8(0, 0, 0, 0, 0, Literal ? '%' : 0, 0, 0, 0, 0, '\n', 0, 0, 0, 0, 0, //
                             0, 0, 0, 0, 0, Literal ? '%' : 0, 0, 0, 0, 0, '\n', 0, 0, 0, 0, 0);
        return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v);
    }
    [[gnu::target("avx2")]] __attribute__((no_sanitize("address", "thread"))) static __m256i
    load(const char *at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    }
    [[gnu::target("avx2")]] static uint32_t bits(__m256i hits) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
    }
    template <bool Literal>
    [[gnu::target("avx2")]] __attribute__((no_sanitize("address", "thread"))) static uint32_t
    stops(const char *at) {
        return bits(hits<Literal>(load(at)));
    }
    [[gnu::target("avx2")]] static void move(uint8_t *to, const char *from) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), load(from));
    }
    // A room of 97 to 128 bytes (a whole segment's, in the common case) whose
    // bytes lie in one page, in four blocks: the last ends with the room.
    // Returns how many bytes it copied, those before the first stop.
    template <bool Literal>
    [[gnu::target("avx2")]] __attribute__((no_sanitize("address", "thread"))) static uint64_t
    copy_four(uint8_t *to, const char *from, uint64_t room) {
        const __m256i v0 = load(from);
        const __m256i v1 = load(from + 32);
        const __m256i v2 = load(from + 64);
        const __m256i v3 = load(from + room - 32);
        const __m256i h0 = hits<Literal>(v0);
        const __m256i h1 = hits<Literal>(v1);
        const __m256i h2 = hits<Literal>(v2);
        const __m256i h3 = hits<Literal>(v3);
        const __m256i all = _mm256_or_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h2, h3));
        if (_mm256_testz_si256(all, all) != 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), v0);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 32), v1);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 64), v2);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + room - 32), v3);
            return room;
        }
        // The first stop, found block by block: the branches that pick the
        // block are predicted, which keeps the search for the next line's end
        // from waiting on more than this block's mask.
        uint64_t n;
        if (const uint32_t m = bits(h0); m != 0)
            n = static_cast<unsigned>(__builtin_ctz(m));
        else if (const uint32_t m1 = bits(h1); m1 != 0)
            n = 32 + static_cast<unsigned>(__builtin_ctz(m1));
        else if (const uint32_t m2 = bits(h2); m2 != 0)
            n = 64 + static_cast<unsigned>(__builtin_ctz(m2));
        else
            n = room - 32 + static_cast<unsigned>(__builtin_ctz(bits(h3)));
        copy_vectors<32>(to, from, n);
        return n;
    }
};

// The stops of the W bytes at `at`, bit 0 for the first; of those before the
// end of its page only, when the block would cross into a page that the text
// does not reach.
template <size_t W, bool Literal>
__attribute__((no_sanitize("address", "thread"))) inline uint32_t stops_at(const char *at) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(at);
    if ((address & (page_size - 1)) > page_size - W) [[unlikely]] {
        const uintptr_t back = W - (page_size - (address & (page_size - 1)));
        const uint32_t before_end =
            block_of<W>::template stops<Literal>(at - back) >> static_cast<unsigned>(back);
        if (before_end != 0) return before_end;
    }
    return block_of<W>::template stops<Literal>(at);
}

// Copies to `to` the bytes of `from` before its first stop, at most `room`
// (a segment's room, at most 127) of them; returns how many it copied.
template <size_t W, bool Literal>
__attribute__((no_sanitize("address", "thread"))) inline uint64_t
copy_to_stop(uint8_t *to, const char *from, uint64_t room) {
    if (room < W) {
        const uint32_t bits = stops_at<W, Literal>(from) | (1u << room);
        const uint64_t n = static_cast<unsigned>(__builtin_ctz(bits));
        copy_piece(to, from, n);
        return n;
    }
    if constexpr (W == 32) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(from);
        if (room > 3 * W && room <= 4 * W && (address & (page_size - 1)) <= page_size - room)
            return block_of<W>::template copy_four<Literal>(to, from, room);
    }
    // Blocks at 0, W, 2W, ..., the last one ending at `room` and overlapping
    // the one before it, whose bytes held no stop.
    uint64_t at = 0;
    for (;;) {
        const uint32_t bits = stops_at<W, Literal>(from + at);
        if (bits != 0) {
            const uint64_t n = static_cast<unsigned>(__builtin_ctz(bits));
            copy_piece(to + at, from + at, n);
            return at + n;
        }
        block_of<W>::move(to + at, from + at);
        if (at + W == room) return room;
        at = at + 2 * W <= room ? at + W : room - W;
    }
}

// The run at p, begun at `run`, copied up to its end: a '%' or the end of the
// text for a literal, the end of the text otherwise; returns where it ends.
// Lines end and segments are cut as logical_lines does, with the stream's
// counters kept in locals meanwhile.
template <size_t W, bool Literal>
__attribute__((no_sanitize("address", "thread"))) inline const char *
copy_run_by(BSS1_format_t *s, const char *p, const char *run) {
    segment_cursor c(s);
    for (;;) {
        if (c.fill == c.limit) {
            // A full segment is ended only when more text arrives for it; a
            // line end right after it ends an empty line of its own.
            const char next = *p;
            if (next == '\n') {
                c.end_segment(WXRSS_SEGMENT_CONTINUES);
                c.end_segment(0);
                ++p;
                continue;
            }
            if (next == '\0' || (Literal && next == '%')) break;
            c.end_segment(WXRSS_SEGMENT_CONTINUES);
        }
        const uint64_t n = copy_to_stop<W, Literal>(c.at(), p, c.limit - c.fill);
        c.fill += n;
        p += n;
        if (c.fill == c.limit) continue;
        if (*p != '\n') break;
        // The segment is not full, so a carriage return before the line end
        // is in it; it goes when it is part of this run.
        if (p != run && p[-1] == '\r') --c.fill;
        c.end_segment(0);
        ++p;
    }
    c.store();
    return p;
}

template <bool Literal>
[[gnu::noinline, gnu::flatten]] __attribute__((no_sanitize("address", "thread"))) const char *
copy_run_16(BSS1_format_t *s, const char *p, const char *run) {
    return copy_run_by<16, Literal>(s, p, run);
}

template <bool Literal>
[[gnu::noinline, gnu::flatten,
  gnu::target("avx2")]] __attribute__((no_sanitize("address", "thread"))) const char *
copy_run_32(BSS1_format_t *s, const char *p, const char *run) {
    return copy_run_by<32, Literal>(s, p, run);
}

template <bool Literal>
inline const char *copy_run(BSS1_format_t *s, const char *p, const char *run) {
    const int32_t state = std::atomic_ref(avx2_state).load(std::memory_order_relaxed);
    if (state == 2 || (state == 0 && find_avx2())) return copy_run_32<Literal>(s, p, run);
    return copy_run_16<Literal>(s, p, run);
}

#else

inline void put_long(BSS1_format_t *s, const char *text, uint64_t length) {
    put_long_16(s, text, length);
}

#endif

// Text known to hold no newline, cut into segments of at most `limit` bytes.
// A full segment is ended only when more text arrives for it.
inline void put_plain(BSS1_format_t *s, const char *text, uint64_t length) {
    const uint64_t fill = s->fill;
    if (length <= s->limit - fill) {
        copy_piece(s->current + 1 + fill, text, length);
        s->fill = fill + length;
        return;
    }
    put_long(s, text, length);
}

// Any text, its lines found with one search each. The piece of a line that
// shares a segment with its newline is the part after the last point where a
// segment ran full (or from the start of `text`); when that piece is not
// empty and ends in a carriage return, the carriage return is dropped.
void logical_lines(BSS1_format_t *s, const char *text, uint64_t length) {
    const char *const end = text + length;
    while (text != end) {
        const auto *newline =
            static_cast<const char *>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
        if (newline == nullptr) {
            put_plain(s, text, static_cast<uint64_t>(end - text));
            return;
        }
        const uint64_t line = static_cast<uint64_t>(newline - text);
        put_plain(s, text, line);
        if (s->fill == s->limit)
            end_line(s, WXRSS_SEGMENT_CONTINUES);
        else if (line != 0 && text[line - 1] == '\r')
            --s->fill;
        end_line(s, 0);
        text = newline + 1;
    }
}

// `count` copies of `c`, passed 128 at a time from a scratch area.
void put_fill(BSS1_format_t *s, char c, uint64_t count) {
    char scratch[scratch_size];
    std::memset(scratch, c, count < scratch_size ? count : scratch_size);
    while (count > scratch_size) {
        put_plain(s, scratch, scratch_size);
        count -= scratch_size;
    }
    put_plain(s, scratch, count);
}

// Fill, then data that may hold newlines.
void write_data(call_state &cs, char fill_char, uint64_t fill_count, const char *data,
                uint64_t length) {
    if (fill_count != 0) put_fill(cs.stream, fill_char, fill_count);
    logical_lines(cs.stream, data, length);
    cs.count += fill_count + length;
}

// Digits of `value` in `base`, written backwards ending at `end`; returns the
// first digit. Zero gives "0".
char *convert(uint64_t value, unsigned base, const char *table, char *end) {
    char *p = end;
    if (base == 10) {
        while (value > UINT32_MAX) {
            const unsigned pair = static_cast<unsigned>(value % 100) * 2;
            value /= 100;
            p -= 2;
            p[0] = decimal_pairs[pair];
            p[1] = decimal_pairs[pair + 1];
        }
        // The rest in 32-bit arithmetic, which divides faster.
        uint32_t small = static_cast<uint32_t>(value);
        while (small >= 100) {
            const unsigned pair = (small % 100) * 2;
            small /= 100;
            p -= 2;
            p[0] = decimal_pairs[pair];
            p[1] = decimal_pairs[pair + 1];
        }
        if (small >= 10) {
            const unsigned pair = small * 2;
            p -= 2;
            p[0] = decimal_pairs[pair];
            p[1] = decimal_pairs[pair + 1];
        } else {
            *--p = static_cast<char>('0' + small);
        }
        return p;
    }
    const unsigned shift = base == 16 ? 4 : 3;
    const uint64_t mask = base - 1;
    do {
        *--p = table[value & mask];
        value >>= shift;
    } while (value != 0);
    return p;
}

constexpr auto powers_of_ten = [] {
    std::array<uint64_t, 20> powers{};
    uint64_t power = 1;
    for (uint64_t &p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}();

// The number of digits convert gives for `value`.
unsigned digit_count(uint64_t value, unsigned base) {
    const uint64_t v = value | 1; // same count; 0 has one digit like 1
    const unsigned bits = 64 - static_cast<unsigned>(__builtin_clzll(v));
    if (base == 16) return (bits + 3) / 4;
    if (base == 8) return (bits + 2) / 3;
    const unsigned t = (bits * 1233) >> 12; // log10(2) ~ 1233 / 4096
    return t + 1 - (v < powers_of_ten[t] ? 1 : 0);
}

// Lays out a number: blanks, sign, prefix, zeros, digits, blanks. A field
// that fits the current segment is written in place, its digits straight
// from the conversion.
void format_value(call_state &cs, const directive &d, uint64_t value, unsigned base,
                  const char *table, char sign, const char *prefix, uint64_t prefix_length) {
    const uint64_t k = digit_count(value, base);
    const uint64_t p = (d.flags & alternate) != 0 ? prefix_length : 0;
    uint64_t precision = static_cast<uint64_t>(d.precision);
    uint64_t width = static_cast<uint64_t>(d.width);
    if (precision < k) precision = k;
    if (sign != 0 && width != 0) --width;
    if (p != 0) width = width > p ? width - p : 0;
    if ((d.flags & zero_pad) != 0 && precision < width) {
        precision = width;
        width = 0;
    }
    const uint64_t blanks = precision < width ? width - precision : 0;
    const uint64_t zeros = precision - k;
    const uint64_t sign_length = sign != 0 ? 1 : 0;
    const uint64_t total = blanks + sign_length + p + zeros + k;
    cs.count += total;

    BSS1_format_t *s = cs.stream;
    if (total <= s->limit - s->fill) {
        // The common case: the whole field goes into the current segment.
        char *out = reinterpret_cast<char *>(s->current + 1 + s->fill);
        const bool left = (d.flags & left_justify) != 0;
        if (!left && blanks != 0) {
            fill_piece(out, ' ', blanks);
            out += blanks;
        }
        if (sign != 0) *out++ = sign;
        if (p != 0) {
            out[0] = prefix[0];
            if (p == 2) out[1] = prefix[1];
            out += p;
        }
        if (zeros != 0) {
            fill_piece(out, '0', zeros);
            out += zeros;
        }
        convert(value, base, table, out + k);
        out += k;
        if (left && blanks != 0) fill_piece(out, ' ', blanks);
        s->fill += total;
        return;
    }
    const bool left = (d.flags & left_justify) != 0;
    if (!left) put_fill(s, ' ', blanks);
    if (sign != 0) put_plain(s, &sign, 1);
    put_plain(s, prefix, p);
    put_fill(s, '0', zeros);
    char digits[digit_room];
    put_plain(s, convert(value, base, table, digits + digit_room), k);
    if (left) put_fill(s, ' ', blanks);
}

void convert_integer(call_state &cs, const directive &d, uint64_t value, unsigned base,
                     const char *prefix, uint64_t prefix_length) {
    // The most common fields, %d, %u or %x with at most a size, and then with
    // a width too (zero-filled or not): straight into the current segment
    // when they fit. The layout gives the same text: the field is the larger
    // of the width and the sign with the digits, padded after the sign with
    // zeros, or before it with blanks.
    constexpr uint32_t plain = signed_flag | upper_case | short_flag | long_flag | long_long;
    constexpr uint32_t padded = plain | zero_pad | width_given;
    constexpr uint64_t longest = 23; // a sign and 22 octal digits
    BSS1_format_t *s = cs.stream;
    if ((d.flags & ~plain) == 0 && s->limit - s->fill >= longest) {
        char *out = reinterpret_cast<char *>(s->current + 1 + s->fill);
        const bool negative = (d.flags & signed_flag) != 0 && static_cast<int64_t>(value) < 0;
        if (negative) {
            *out++ = '-';
            value = 0 - value;
        }
        const unsigned k = digit_count(value, base);
        convert(value, base, (d.flags & upper_case) != 0 ? UpperTable : LowerTable, out + k);
        const uint64_t total = k + (negative ? 1 : 0);
        s->fill += total;
        cs.count += total;
        return;
    }
    if ((d.flags & ~padded) == 0) {
        const bool negative = (d.flags & signed_flag) != 0 && static_cast<int64_t>(value) < 0;
        if (negative) value = 0 - value;
        const uint64_t k = digit_count(value, base);
        const uint64_t digits = k + (negative ? 1 : 0);
        const uint64_t width = static_cast<uint64_t>(d.width);
        const uint64_t total = width > digits ? width : digits;
        if (total <= s->limit - s->fill) {
            char *out = reinterpret_cast<char *>(s->current + 1 + s->fill);
            const uint64_t pad = total - digits;
            const bool zeros = (d.flags & zero_pad) != 0;
            if (pad != 0 && !zeros) {
                fill_piece(out, ' ', pad);
                out += pad;
            }
            if (negative) *out++ = '-';
            if (pad != 0 && zeros) {
                fill_piece(out, '0', pad);
                out += pad;
            }
            convert(value, base, (d.flags & upper_case) != 0 ? UpperTable : LowerTable, out + k);
            s->fill += total;
            cs.count += total;
            return;
        }
        if (negative) value = 0 - value; // back to the argument's bits for the layout
    }
    char sign = 0;
    if ((d.flags & signed_flag) != 0) {
        if (static_cast<int64_t>(value) < 0) {
            sign = '-';
            value = 0 - value;
        } else if ((d.flags & plus_flag) != 0) {
            sign = '+';
        } else if ((d.flags & space_flag) != 0) {
            sign = ' ';
        }
    }
    const char *table = (d.flags & upper_case) != 0 ? UpperTable : LowerTable;
    format_value(cs, d, value, base, table, sign, prefix, prefix_length);
}

void convert_pointer(call_state &cs, const directive &d, const void *pointer) {
    if (pointer == nullptr) {
        write_data(cs, 0, 0, "NULL", 4);
        return;
    }
    // The address's bytes from the most significant, two digits each, with
    // the leading zero digits dropped: the same as its value in hex.
    format_value(cs, d, reinterpret_cast<uintptr_t>(pointer), 16, UpperTable, 0, "0X", 2);
}

// Bytes that end the short way of copying a run of text: a literal ends at a
// '%' or the end of the format, a text at its end; both stop at line ends.
constexpr auto stops_of = [](bool literal) {
    std::array<bool, 256> stops{};
    stops['\0'] = stops['\n'] = true;
    if (literal) stops['%'] = true;
    return stops;
};
constexpr std::array<bool, 256> literal_stops = stops_of(true);
constexpr std::array<bool, 256> text_stops = stops_of(false);

// A run of text at p: a literal up to the next directive or the end of the
// format, or the text of a plain %s up to its end. Short pieces are copied
// straight into the current segment while its end and the line ends are
// looked for, one byte at a time; a run that goes on longer, or that reaches
// the segment's end, goes the general way: one search for its end, then the
// text cut into lines while it is copied. Returns where the run ends.
template <const std::array<bool, 256> &Stops> const char *write_run(call_state &cs, const char *p) {
    BSS1_format_t *s = cs.stream;
    [[maybe_unused]] const char *const run = p;
    for (;;) {
        const uint64_t fill = s->fill;
        uint8_t *out = s->current + 1 + fill;
        const uint64_t room = s->limit - fill < short_run ? s->limit - fill : short_run;
        uint64_t i = 0;
        while (i < room && !Stops[static_cast<unsigned char>(p[i])]) {
            out[i] = static_cast<uint8_t>(p[i]);
            ++i;
        }
        s->fill = fill + i;
        cs.count += i;
        p += i;
        if (*p != '\n') {
            if (Stops[static_cast<unsigned char>(*p)]) return p;
            break;
        }
        if (s->fill == s->limit) break;
        // A carriage return right before the newline goes when it belongs to
        // the same piece of the run.
        if (i != 0 && p[-1] == '\r') --s->fill;
        end_line(s, 0);
        ++cs.count;
        ++p;
    }
#if defined(__x86_64__)
    const char *end = copy_run<&Stops == &literal_stops>(s, p, run);
    cs.count += static_cast<uint64_t>(end - p);
#else
    const char *end = &Stops == &literal_stops ? strchrnul(p, '%') : p + std::strlen(p);
    write_data(cs, 0, 0, p, static_cast<uint64_t>(end - p));
#endif
    return end;
}

void convert_text(call_state &cs, const directive &d, const char *text) {
    if (text == nullptr) {
        write_data(cs, 0, 0, "NULL", 4);
        return;
    }
    // Without width or precision the text is a run of its own, like a literal.
    if ((d.flags & (width_given | precision_given)) == 0) {
        write_run<text_stops>(cs, text);
        return;
    }
    uint64_t length;
    if ((d.flags & precision_given) != 0) {
        const size_t bound = static_cast<uint64_t>(d.precision) < SIZE_MAX
                                 ? static_cast<size_t>(d.precision)
                                 : SIZE_MAX;
        length = strnlen(text, bound);
    } else {
        length = std::strlen(text);
    }
    const uint64_t width = static_cast<uint64_t>(d.width);
    const uint64_t blanks = length < width ? width - length : 0;
    if ((d.flags & left_justify) != 0) {
        write_data(cs, 0, 0, text, length);
        if (blanks != 0) write_data(cs, ' ', blanks, nullptr, 0);
    } else {
        write_data(cs, ' ', blanks, text, length);
    }
}

// Width and precision handed to the C library: a result longer than the work
// area is cut at its end anyway, so larger values only cost time.
int bounded(int64_t value) {
    return value > static_cast<int64_t>(work_size) ? static_cast<int>(work_size)
                                                   : static_cast<int>(value);
}

// The C library's formatted output of `value` by the directive text `work`,
// given the width and precision it asks for.
template <typename Float>
int format_with(char *out, size_t room, const char *work, bool width, bool precision,
                const directive &d, Float value) {
    if (width && precision)
        return std::snprintf(out, room, work, bounded(d.width), bounded(d.precision), value);
    if (width) return std::snprintf(out, room, work, bounded(d.width), value);
    if (precision) return std::snprintf(out, room, work, bounded(d.precision), value);
    return std::snprintf(out, room, work, value);
}

// Whether the current rounding mode is to nearest, the mode the C library's
// formatted output reads (on x86 from the x87 control word, as fegetround
// does), without a call.
inline bool rounding_to_nearest() {
#if defined(__x86_64__) || defined(__i386__)
    uint16_t control;
    __asm__("fnstcw %0" : "=m"(control));
    return (control & 0xc00) == 0;
#else
    return std::fegetround() == FE_TONEAREST;
#endif
}

// "%.Nf" of a double of moderate size, exactly as the C library writes it in
// the default rounding mode: the value is m * 2^e, so value * 10^N is the
// integer m * 10^N shifted right by -e, rounded half to even on the bits
// shifted out. False where it does not apply (another conversion, flags or
// width, N above 9, a value of 10^9 or more, not finite, another rounding
// mode); the caller then asks the C library.
bool fixed_float_output(call_state &cs, const directive &d, char conversion, double value) {
    constexpr uint64_t powers[] = {1,      10,      100,      1000,      10000,
                                   100000, 1000000, 10000000, 100000000, 1000000000};
    if (conversion != 'f') return false;
    if ((d.flags & (left_justify | plus_flag | space_flag | zero_pad | alternate | width_given)) !=
        0)
        return false;
    const int64_t n = (d.flags & precision_given) != 0 ? d.precision : 6;
    if (n < 0 || n > 9 || !std::isfinite(value) || std::fabs(value) >= 1e9) return false;
    if (!rounding_to_nearest()) return false;

    // |value| = mantissa * 2^-shift, from the bits of the double; shift > 23
    // here, and zero or a subnormal gives a shift of 1074.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int field = static_cast<int>(bits >> 52 & 0x7ff);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int shift = 1074;
    if (field != 0) {
        mantissa |= uint64_t{1} << 52;
        shift = 1075 - field;
    }
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * powers[n];
    uint64_t units = 0;
    if (shift < 128) {
        units = static_cast<uint64_t>(scaled >> shift);
        const unsigned __int128 rest = scaled - (static_cast<unsigned __int128>(units) << shift);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (rest > half || (rest == half && (units & 1) != 0)) ++units;
    } // else value * 10^n is below 2^-70: it rounds to 0

    char text[32];
    char *end = text + sizeof text;
    char *t = end;
    uint64_t whole = units / powers[n];
    uint64_t part = units % powers[n];
    for (int64_t i = 0; i < n; ++i) {
        *--t = static_cast<char>('0' + part % 10);
        part /= 10;
    }
    if (n > 0) *--t = '.';
    do {
        *--t = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (std::signbit(value)) *--t = '-';
    put_plain(cs.stream, t, static_cast<uint64_t>(end - t));
    cs.count += static_cast<uint64_t>(end - t);
    return true;
}

// Without flags or width the same text comes from the C library's leaner
// entry, given the precision in its format text. False where that entry is
// not there or does not apply.
bool plain_float_output(char *out, size_t room, const directive &d, char conversion,
                        long double value, bool is_double, int &produced) {
#if defined(__GLIBC__)
    if ((d.flags & (left_justify | plus_flag | space_flag | zero_pad | alternate | width_given)) !=
        0)
        return false;
    char simple[32];
    char *u = simple;
    *u++ = '%';
    if ((d.flags & precision_given) != 0) {
        char digits[digit_room];
        const char *first = convert(static_cast<uint64_t>(bounded(d.precision)), 10, LowerTable,
                                    digits + digit_room);
        *u++ = '.';
        while (first != digits + digit_room)
            *u++ = *first++;
    }
    *u++ = conversion;
    *u = 0;
    produced = is_double ? strfromd(out, room, simple, static_cast<double>(value))
                         : strfroml(out, room, simple, value);
    return true;
#else
    return false;
#endif
}

// A double argument is formatted as a double: its value widens to long double
// exactly, and the e, f and g conversions print the exact value rounded the
// same way, so the text is the one the long double would give, at about half
// the cost.
void convert_floating(call_state &cs, const directive &d, char conversion, long double value,
                      bool is_double) {
    char *work = work_area();
    if (work == nullptr) return;
    if (is_double && fixed_float_output(cs, d, conversion, static_cast<double>(value))) return;
    const uint32_t flags = d.flags;
    char *t = work;
    *t++ = '%';
    if ((flags & left_justify) != 0) *t++ = '-';
    if ((flags & plus_flag) != 0) *t++ = '+';
    if ((flags & space_flag) != 0) *t++ = ' ';
    if ((flags & zero_pad) != 0) *t++ = '0';
    if ((flags & alternate) != 0) *t++ = '#';
    const bool width = (flags & width_given) != 0;
    const bool precision = (flags & precision_given) != 0;
    if (width) *t++ = '*';
    if (precision) {
        *t++ = '.';
        *t++ = '*';
    }
    *t++ = 'L';
    *t++ = conversion;
    *t++ = 0;
    char *out = t;
    const size_t room = work_size - static_cast<size_t>(out - work);
    int produced;
    if (!plain_float_output(out, room, d, conversion, value, is_double, produced)) {
        if (is_double) {
            // The same directive text without its L, for the double.
            char text[16];
            char *u = text;
            for (const char *w = work; *w != 0; ++w)
                if (*w != 'L') *u++ = *w;
            *u = 0;
            produced =
                format_with(out, room, text, width, precision, d, static_cast<double>(value));
        } else {
            produced = format_with(out, room, work, width, precision, d, value);
        }
    }
    if (produced > 0) {
        // A longer result is cut at the end of the work area.
        const uint64_t length =
            static_cast<uint64_t>(produced) < room - 1 ? static_cast<uint64_t>(produced) : room - 1;
        put_plain(cs.stream, out, length);
        cs.count += length;
    }
}

void store_count(const directive &d, void *cell, uint64_t count) {
    if (cell == nullptr) return;
    if ((d.flags & short_flag) != 0)
        *static_cast<int16_t *>(cell) = static_cast<int16_t>(count);
    else if ((d.flags & (long_flag | long_long)) != 0)
        *static_cast<int64_t *>(cell) = static_cast<int64_t>(count);
    else
        *static_cast<int32_t *>(cell) = static_cast<int32_t>(count);
}

// number = number * 10 + digit, held at the ends of the signed range.
int64_t add_digit(int64_t number, int digit) {
    int64_t result;
    if (__builtin_mul_overflow(number, 10, &result) ||
        __builtin_add_overflow(result, number < 0 ? -digit : digit, &result))
        return number < 0 ? INT64_MIN : INT64_MAX;
    return result;
}

void expand(call_state &cs, const char *format, va_list arguments) {
    const char *p = format;
    while (*p != 0) {
        p = write_run<literal_stops>(cs, p);
        if (*p == 0) return;
        ++p;

        directive d{0, 0, 0};
        bool to_precision = false;
        for (;;) {
            if (*p == 0) return; // an unfinished directive produces nothing
            const char c = *p++;
            int64_t &number = to_precision ? d.precision : d.width;
            const uint32_t given = to_precision ? precision_given : width_given;
            switch (c) {
            case ' ':
                d.flags |= space_flag;
                continue;
            case '#':
                d.flags |= alternate;
                continue;
            case '+':
                d.flags |= plus_flag;
                continue;
            case '-':
                d.flags |= left_justify;
                continue;
            case '0':
                if (number == 0)
                    d.flags |= zero_pad;
                else
                    number = add_digit(number, 0);
                continue;
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                number = add_digit(number, c - '0');
                d.flags |= given;
                continue;
            case '*':
                number = va_arg(arguments, int64_t);
                d.flags |= given;
                continue;
            case '.':
                if (!to_precision) {
                    to_precision = true;
                    d.flags |= precision_given;
                }
                continue;
            case 'h':
                d.flags |= short_flag;
                continue;
            case 'l':
                if ((d.flags & long_flag) != 0)
                    d.flags = (d.flags & ~long_flag) | long_long;
                else if ((d.flags & long_long) == 0)
                    d.flags |= long_flag;
                continue;
            case 'L':
                d.flags |= long_long;
                continue;
            default:
                break;
            }

            // The conversion character. A negative width from `*` means
            // left-justify with its magnitude; a negative precision, none.
            if (d.width < 0) {
                d.flags |= left_justify;
                d.width = d.width == INT64_MIN ? INT64_MAX : -d.width;
            }
            if (d.precision < 0) {
                d.flags &= ~precision_given;
                d.precision = 0;
            }
            const bool wide = (d.flags & (long_flag | long_long)) != 0;
            switch (c) {
            case '%':
                write_data(cs, 0, 0, "%", 1);
                break;
            case 'c': {
                const char ch = static_cast<char>(va_arg(arguments, int));
                write_data(cs, 0, 0, &ch, 1);
                break;
            }
            case 's':
                convert_text(cs, d, va_arg(arguments, const char *));
                break;
            case 'p':
                convert_pointer(cs, d, va_arg(arguments, const void *));
                break;
            case 'n':
                store_count(d, va_arg(arguments, void *), cs.count);
                break;
            case 'd':
            case 'i': {
                d.flags |= signed_flag;
                const int64_t v = wide ? va_arg(arguments, int64_t) : va_arg(arguments, int32_t);
                convert_integer(cs, d, static_cast<uint64_t>(v), 10, nullptr, 0);
                break;
            }
            case 'u': {
                const uint64_t v = wide ? va_arg(arguments, uint64_t) : va_arg(arguments, uint32_t);
                convert_integer(cs, d, v, 10, nullptr, 0);
                break;
            }
            case 'o': {
                const uint64_t v = wide ? va_arg(arguments, uint64_t) : va_arg(arguments, uint32_t);
                convert_integer(cs, d, v, 8, "0", 1);
                break;
            }
            case 'x': {
                const uint64_t v = wide ? va_arg(arguments, uint64_t) : va_arg(arguments, uint32_t);
                convert_integer(cs, d, v, 16, "0x", 2);
                break;
            }
            case 'X': {
                d.flags |= upper_case;
                const uint64_t v = wide ? va_arg(arguments, uint64_t) : va_arg(arguments, uint32_t);
                convert_integer(cs, d, v, 16, "0X", 2);
                break;
            }
            case 'e':
            case 'f':
            case 'g':
            case 'E':
            case 'G': {
                // The argument is taken even when no work area can be had,
                // so that the directives after this one read their own.
                const bool is_double = (d.flags & long_long) == 0;
                const long double v = is_double
                                          ? static_cast<long double>(va_arg(arguments, double))
                                          : va_arg(arguments, long double);
                convert_floating(cs, d, c, v, is_double);
                break;
            }
            default:
                break; // consumed, nothing produced
            }
            break;
        }
    }
}

} // namespace

uint32_t BSS1_ProcessFormat(BSS1_format_t *stream, const char *format, va_list arguments) {
    WXRSS_cvt_t *cvt = WXRSS_LocateCVT("wxrsspf", __LINE__);
    va_list ap;
    va_copy(ap, arguments);
    if (stream != nullptr) {
        call_state cs{stream, 0};
        expand(cs, format, ap);
    } else {
        WXRSS_LockGuard guard(cvt->format_lock);
        BSS1_format_t *standard = cvt->default_format;
        if (standard != nullptr) {
            call_state cs{standard, 0};
            expand(cs, format, ap);
            if (standard->complete != 0 && standard->fill == standard->indent)
                WXRSS_FlushBuffer(standard, WXRSS_FLUSH_CUT);
        }
    }
    va_end(ap);
    return STC1_Success;
}
