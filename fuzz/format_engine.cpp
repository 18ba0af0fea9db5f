// SPDX-License-Identifier: Apache-2.0
// The format engine on fuzzer-made format texts.
//
// Input: one byte of stream options, the format text up to a zero byte, then
// the bytes that argument values are drawn from. The target reads the format
// with a parser of its own that mirrors the engine's directive grammar, cuts
// it into pieces of one directive each, and passes every piece exactly the
// arguments its conversion takes, each of the right type, followed by a %ln
// cell that reports the piece's character count. Inputs it cannot feed safely
// (huge widths or precisions, many `*` in one directive, too many pieces) are
// skipped. Every writer call and the stream after each piece are checked
// against the stream's invariants.
#include "bss1.h"
#include "format/internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints one stream piece by piece and aborts at the first broken invariant. The writer callbacks
// add up in a shared Totals what the stream delivers, while the main loop adds up the counts its
// pieces report through %ln. The two sums can be compared only after BSS1_EndFormat. The callbacks
// take their limits from Totals, so these are copied from the new stream before the first piece is
// printed.
[[noreturn]] void fail(const char *what) {
    __builtin_fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) fail(#cond);                                                                  \
    } while (0)

// Handed to the writer callbacks as their argument, so it must outlive the stream. The limit and
// the indent are input to the checks; the other fields are running sums.
struct Totals {
    uint64_t limit = 127;
    uint64_t indent = 0;
    uint64_t data = 0;      // data bytes delivered, indents excluded
    uint64_t line_ends = 0; // segments with the continuation bit clear
    uint64_t end_calls = 0;
};

// Segments lie back to back, each a head byte with length and continuation bit, then that many
// bytes. A null pointer with count 0 is the end call.
uint32_t check_segments(void *argument, uint8_t *segments, uint64_t count) {
    auto *t = static_cast<Totals *>(argument);
    if (segments == nullptr) {
        CHECK(count == 0);
        ++t->end_calls;
        return STC1_Success;
    }
    CHECK(count != 0);
    const uint8_t *p = segments;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t length = *p & WXRSS_SEGMENT_LENGTH;
        CHECK(length <= t->limit);
        // Must hold before the next line subtracts, or the unsigned difference would wrap.
        CHECK(length >= t->indent);
        t->data += length - t->indent;
        if ((*p & WXRSS_SEGMENT_CONTINUES) == 0) ++t->line_ends;
        // Steps over the head byte too: a segment of length 5 takes 6 bytes. The walk goes by
        // count and not by the zero marker, since a head byte of zero also reads as an empty
        // segment.
        p += length + 1;
    }
    CHECK(*p == 0); // the end marker
    return STC1_Success;
}

uint32_t check_text(void *argument, const char *text, uint64_t length) {
    auto *t = static_cast<Totals *>(argument);
    if (text == nullptr) {
        CHECK(length == 0);
        ++t->end_calls;
        return STC1_Success;
    }
    // The length is tested first, which keeps the index in range. One call may bring several
    // lines, but the last must be complete.
    CHECK(length != 0 && text[length - 1] == '\n');
    uint64_t line = 0;
    for (uint64_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            CHECK(line <= t->limit);
            t->data += line;
            ++t->line_ends; // every segment ends in a newline here
            line = 0;
        } else {
            ++line;
        }
    }
    return STC1_Success;
}

// Run between pieces, while a segment may be partly filled. The capacity must still be the one the
// stream began with.
void check_stream(const BSS1_format_t *s, uint64_t base_capacity) {
    CHECK(s->capacity == base_capacity);
    CHECK(s->fill >= s->indent && s->fill <= s->limit);
    // More than limit bytes free means that a full segment and its head byte still fit: at limit
    // 127, at least 128.
    CHECK(s->remaining > s->limit && s->remaining <= s->capacity);
    uint64_t used = 0;
    const uint8_t *p = s->segments;
    for (uint64_t i = 0; i < s->complete; ++i) {
        const uint64_t length = *p & WXRSS_SEGMENT_LENGTH;
        CHECK(length <= s->limit);
        used += length + 1;
        p += length + 1;
    }
    CHECK(p == s->current);
    // The head byte of the segment being filled stays zero until that segment is complete.
    CHECK(*p == 0);
    // Two complete segments of 10 and 20 bytes use 32, head bytes included; the open segment is
    // not yet subtracted.
    CHECK(s->remaining == s->capacity - used);
}

// The argument type a conversion takes; the cell kinds are the targets of %n in its three widths.
enum class Kind { none, int32, int64, text, pointer, cell16, cell32, cell64, dbl, ldbl };

// Draws argument values from the tail of the input.
struct Values {
    const uint8_t *p;
    const uint8_t *end;
    // Reads big-endian, so bytes 01 02 give 258. Past the end of the input it supplies zeros, so
    // short inputs still feed every directive.
    uint64_t take(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | (p != end ? *p++ : 0);
        return v;
    }
};

// Both runs exceed the default limit of 127. The string is static because callers keep only its
// c_str pointer.
const std::string &long_text() {
    static const std::string t = std::string(300, 'L') + "\r\n" + std::string(130, 'M');
    return t;
}

// Mixes null, empty, short and overlong texts with different line ends.
const char *pick_text(Values &v) {
    switch (v.take(1) % 6) {
    case 0:
        return nullptr;
    case 1:
        return "";
    case 2:
        return "abc";
    case 3:
        return "two\nlines\r\n";
    case 4:
        return "cr\r";
    default:
        return long_text().c_str();
    }
}

// Storage for the fuzzed %n itself. Only the width of the write matters; the value is not looked
// at.
union Cell {
    int16_t c16;
    int32_t c32;
    int64_t c64;
};

template <typename... A> void call(BSS1_format_t *s, const char *f, A... a) {
    BSS1_PrintFormat(s, f, a...);
}

// Passes the `*` values first, then the converted value, then the cell for the appended %ln, in
// the order the directive reads them. The parser allows two stars at most, so default means two.
template <typename T>
void with_stars(BSS1_format_t *s, const char *f, int stars, const int64_t *star, T value,
                int64_t *count) {
    switch (stars) {
    case 0:
        call(s, f, value, count);
        break;
    case 1:
        call(s, f, star[0], value, count);
        break;
    default:
        call(s, f, star[0], star[1], value, count);
        break;
    }
}

// For plain text and for directives that take no value, such as %%; any `*` in them still takes
// its argument.
void without_value(BSS1_format_t *s, const char *f, int stars, const int64_t *star,
                   int64_t *count) {
    switch (stars) {
    case 0:
        call(s, f, count);
        break;
    case 1:
        call(s, f, star[0], count);
        break;
    default:
        call(s, f, star[0], star[1], count);
        break;
    }
}

// Has no %ln, since appending it would complete the directive: "%5" would become "%5%" followed by
// the text "ln".
void unfinished(BSS1_format_t *s, const char *f, int stars, const int64_t *star) {
    switch (stars) {
    case 0:
        call(s, f);
        break;
    case 1:
        call(s, f, star[0]);
        break;
    default:
        call(s, f, star[0], star[1]);
        break;
    }
}

// Largest width or precision, of either sign, that is passed to the engine.
constexpr int64_t number_bound = 600;
constexpr int max_pieces = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    const auto *format = reinterpret_cast<const char *>(data + 1);
    const size_t format_length = strnlen(format, size - 1);
    if (format_length == size - 1) return 0; // no terminator: no values either
    Values values{data + 1 + format_length + 1, data + size};

    Totals totals;
    BSS1_format_t *stream = nullptr;
    const bool text_stream = (options & 1) != 0;
    if (text_stream) {
        if (BSS1_BeginFormat(&stream, &totals, check_text) != STC1_Success) return 0;
    } else {
        // Bits 1 to 3 give the indent, in steps of 9 up to 54, or 127 for the value 7; bits 4 to 7
        // give the buffer size. Options 0x34 ask for indent 18 and buffer 291.
        const uint64_t indent = (options >> 1) % 8 == 7 ? 127 : ((options >> 1) % 8) * 9;
        const uint64_t buffer = (options >> 4) * 97;
        if (BSS1_NewFormat(&stream, &totals, check_segments, buffer, indent) != STC1_Success)
            return 0;
        // Taken from the stream rather than from the request, as the checks must use what the
        // stream really applies.
        totals.indent = stream->indent;
    }
    totals.limit = stream->limit;
    const uint64_t base_capacity = stream->capacity;

    uint64_t produced = 0; // characters the pieces reported
    std::string piece;
    const char *p = format;
    const char *const end = format + format_length;
    int pieces = 0;
    while (p != end && pieces++ < max_pieces) {
        // One piece: the literal text and at most one directive.
        const char *q =
            static_cast<const char *>(std::memchr(p, '%', static_cast<size_t>(end - p)));
        if (q == nullptr) q = end;
        // Marks where the literal text ends, so that an unfinished directive can be split off from
        // it.
        const char *const percent = q;
        Kind kind = Kind::none;
        int stars = 0;
        int64_t star[2] = {0, 0};
        bool finished = true;
        if (q != end) {
            ++q;
            uint32_t l_count = 0;
            bool big_l = false, short_flag = false;
            int64_t number = 0; // as the engine reads it, to bound the output
            bool dot = false;
            // Stays false if the format ends before a conversion letter is reached.
            finished = false;
            while (q != end) {
                const char c = *q++;
                if (c >= '0' && c <= '9') {
                    // Digits after a negative `*` value move away from zero: -5 followed by 3
                    // becomes -53.
                    number = number * 10 + (number < 0 ? -(c - '0') : c - '0');
                    // Tested after each digit, so the number cannot overflow however many digits
                    // follow.
                    if (number > number_bound || number < -number_bound) goto skip;
                    continue;
                }
                if (c == '.') {
                    // Only the first dot restarts the number: "3.4.5" leaves 45, not 5.
                    if (!dot) number = 0;
                    dot = true;
                    continue;
                }
                if (c == ' ' || c == '#' || c == '+' || c == '-') continue;
                if (c == 'h') {
                    short_flag = true;
                    continue;
                }
                if (c == 'l') {
                    ++l_count;
                    continue;
                }
                if (c == 'L') {
                    big_l = true;
                    continue;
                }
                if (c == '*') {
                    if (stars == 2) goto skip;
                    // Maps two bytes to -600 through 600: 0 gives -600 and 600 gives 0. Negative
                    // widths and precisions are thus tried too.
                    star[stars++] = static_cast<int64_t>(values.take(2) % (2 * number_bound + 1)) -
                                    number_bound;
                    // Replaces the digits read so far; later digits extend the star's value.
                    number = star[stars - 1];
                    continue;
                }
                finished = true;
                const bool wide = l_count != 0 || big_l;
                switch (c) {
                case 'c':
                    kind = Kind::int32;
                    break;
                case 's':
                    kind = Kind::text;
                    break;
                case 'p':
                    kind = Kind::pointer;
                    break;
                case 'n':
                    // An h wins over l and L here, so %hln writes 16 bits.
                    kind = short_flag ? Kind::cell16 : wide ? Kind::cell64 : Kind::cell32;
                    break;
                case 'd':
                case 'i':
                case 'u':
                case 'o':
                case 'x':
                case 'X':
                    // An h changes nothing here, because a short argument is promoted to int when
                    // passed.
                    kind = wide ? Kind::int64 : Kind::int32;
                    break;
                case 'e':
                case 'f':
                case 'g':
                case 'E':
                case 'G':
                    // A single l still means double, as in standard C; long double needs L or two
                    // l's.
                    kind = l_count >= 2 || big_l ? Kind::ldbl : Kind::dbl;
                    break;
                default:
                    kind = Kind::none;
                    break;
                }
                break;
            }
        }
        const char *const start = p;
        // Copying the piece gives it a terminator of its own, so the engine sees one directive and
        // not the rest of the format.
        piece.assign(start, q);
        p = q;
        if (!finished) {
            // The literal text is still produced and counted; the directive
            // produces nothing, though its `*` take their arguments.
            piece.assign(start, percent);
            piece += "%ln";
            int64_t count = -1;
            call(stream, piece.c_str(), &count);
            CHECK(count >= 0);
            produced += static_cast<uint64_t>(count);
            // Printed separately and not added to produced. The format is used up at this point,
            // so the loop ends.
            unfinished(stream, std::string(percent, q).c_str(), stars, star);
            check_stream(stream, base_capacity);
            break;
        }
        piece += "%ln";
        // Starts at -1 so that a %ln that was never carried out shows up as a negative count.
        int64_t count = -1;
        Cell cell{};
        const char *f = piece.c_str();
        switch (kind) {
        case Kind::none:
            without_value(stream, f, stars, star, &count);
            break;
        case Kind::int32:
            with_stars(stream, f, stars, star, static_cast<int32_t>(values.take(4)), &count);
            break;
        case Kind::int64:
            with_stars(stream, f, stars, star, static_cast<int64_t>(values.take(8)), &count);
            break;
        case Kind::text:
            with_stars(stream, f, stars, star, pick_text(values), &count);
            break;
        case Kind::pointer:
            with_stars(stream, f, stars, star,
                       reinterpret_cast<const void *>(static_cast<uintptr_t>(values.take(8))),
                       &count);
            break;
        case Kind::cell16:
            with_stars(stream, f, stars, star, &cell.c16, &count);
            break;
        case Kind::cell32:
            with_stars(stream, f, stars, star, &cell.c32, &count);
            break;
        case Kind::cell64:
            with_stars(stream, f, stars, star, &cell.c64, &count);
            break;
        case Kind::dbl: {
            const uint64_t bits = values.take(8);
            double d;
            // Copies the raw bits, so infinities, NaNs and subnormal numbers occur as well.
            std::memcpy(&d, &bits, sizeof d);
            with_stars(stream, f, stars, star, d, &count);
            break;
        }
        case Kind::ldbl: {
            const uint64_t bits = values.take(8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            // Widened from a double, which limits the values to those a double can hold.
            with_stars(stream, f, stars, star, static_cast<long double>(d), &count);
            break;
        }
        }
        CHECK(count >= 0);
        produced += static_cast<uint64_t>(count);
        check_stream(stream, base_capacity);
    }
    // Must come before the totals are read, since text still held in the stream is delivered here.
    BSS1_EndFormat(stream);
    CHECK(totals.end_calls == 1);
    // Every produced character was delivered, except the newlines (each ends
    // one line) and the carriage returns dropped before them.
    if (!text_stream) {
        CHECK(totals.data <= produced);
        // A line end accounts for at most two undelivered characters. "ab\r\n" produces 4 and
        // delivers 2, and 2 + 2 * 1 covers it; anything beyond that means lost text.
        CHECK(totals.data + 2 * totals.line_ends >= produced);
    }
    return 0;
skip:
    // The stream is ended here too, but the totals are not compared.
    BSS1_EndFormat(stream);
    return 0;
}
