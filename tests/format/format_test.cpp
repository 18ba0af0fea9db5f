// SPDX-License-Identifier: Apache-2.0
// The directive engine: each directive's output, difference by difference
// from printf, floating conversions against the C library, and the arguments
// each conversion takes.
#include <gtest/gtest.h>

#include "failalloc.h"
#include "runtime/state.h"
#include "support.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using format_test::F;

TEST(Directive, IntegersWidthPrecisionAndZeroFill) {
    EXPECT_EQ(F("%5d", 42), "   42");
    EXPECT_EQ(F("%-5d|", 42), "42   |");
    EXPECT_EQ(F("%05d", -42), "-0042");
    EXPECT_EQ(F("%08.3d", 5), "00000005") << "zero fill applies with a precision";
    EXPECT_EQ(F("%.0d", 0), "0");
    EXPECT_EQ(F("%.5d", 0), "00000");
    EXPECT_EQ(F("%8.0d", 42), "00000042") << "0 after the point is the zero-pad flag";
    EXPECT_EQ(F("%-08d", 42), "00000042") << "zero fill overrides left-justify";
    EXPECT_EQ(F("%8.3d|", 42), "     042|");
    EXPECT_EQ(F("%-8.3d|", -42), "-042    |");
    EXPECT_EQ(F("%10d", 1234567890), "1234567890");
    EXPECT_EQ(F("%3d", 123456), "123456");
    EXPECT_EQ(F("%d %i", INT32_MIN, INT32_MAX), "-2147483648 2147483647");
    EXPECT_EQ(F("%u", 0xffffffffu), "4294967295");
    EXPECT_EQ(F("%102d", 7), std::string(101, ' ') + "7") << "a field longer than a segment";
}

TEST(Directive, SignsAndPrefixes) {
    EXPECT_EQ(F("%+d", 5), "+5");
    EXPECT_EQ(F("% d", 5), " 5");
    EXPECT_EQ(F("%+ d", 5), "+5");
    EXPECT_EQ(F("%+u", 5u), "5");
    EXPECT_EQ(F("% 05d", 5), " 0005");
    EXPECT_EQ(F("%#x", 255u), "0xff");
    EXPECT_EQ(F("%#X", 255u), "0XFF");
    EXPECT_EQ(F("%#o", 8u), "010");
    EXPECT_EQ(F("%#x", 0u), "0x0");
    EXPECT_EQ(F("%x %X %o", 0xbeefu, 0xbeefu, 8u), "beef BEEF 10");
    EXPECT_EQ(F("%#8x|", 255u), "    0xff|");
    EXPECT_EQ(F("%#08x", 255u), "0x0000ff");
    EXPECT_EQ(F("%#010o", 8u), "0000000010");
    EXPECT_EQ(F("%08X", 0x1f0u), "000001F0");
}

TEST(Directive, SixtyFourBitIntegers) {
    EXPECT_EQ(F("%ld", INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(F("%lld", INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(F("%Ld", INT64_MAX), "9223372036854775807");
    EXPECT_EQ(F("%lu", UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(F("%lx", UINT64_MAX), "ffffffffffffffff");
    EXPECT_EQ(F("%lo", UINT64_MAX), "1777777777777777777777");
    EXPECT_EQ(F("%d", -1), "-1");
    EXPECT_EQ(F("%x", 0xffffffffu), "ffffffff") << "32-bit value, zero-extended";
    EXPECT_EQ(F("%hd", 70000), "70000") << "the short flag has no effect on integers";
    EXPECT_EQ(F("%lllu", UINT64_MAX), "18446744073709551615");
}

// A plain field is written straight into the segment when the longest one
// fits there, and laid out piece by piece otherwise: both give the same text,
// however close to the segment's end the field starts.
TEST(Directive, PlainFieldsAtTheEndOfASegment) {
    for (int lead = 95; lead <= 127; ++lead) {
        const std::string a(static_cast<size_t>(lead), 'a');
        const std::string expected = a + "-9223372036854775808|1777777777777777777777|FFFF";
        std::string text = F("%s%ld|%lo|%X", a.c_str(), INT64_MIN, UINT64_MAX, 0xffffu);
        std::erase(text, '\n'); // lines longer than a segment come as several
        EXPECT_EQ(text, expected) << lead;
    }
}

TEST(Directive, Pointers) {
    EXPECT_EQ(F("%p", reinterpret_cast<void *>(0x1f0)), "1F0");
    EXPECT_EQ(F("%#p", reinterpret_cast<void *>(0x1f0)), "0X1F0");
    EXPECT_EQ(F("%8p|", reinterpret_cast<void *>(0x1f0)), "     1F0|");
    EXPECT_EQ(F("%p", reinterpret_cast<void *>(UINTPTR_MAX)), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(F("%p", nullptr), "NULL");
    EXPECT_EQ(F("%#10p", nullptr), "NULL");
}

TEST(Directive, Texts) {
    EXPECT_EQ(F("%s", static_cast<const char *>(nullptr)), "NULL");
    EXPECT_EQ(F("%10s", static_cast<const char *>(nullptr)), "NULL");
    EXPECT_EQ(F("%.3s", "abcdef"), "abc");
    EXPECT_EQ(F("%.10s", "abc"), "abc");
    EXPECT_EQ(F("%.s|", "abc"), "|");
    EXPECT_EQ(F("%5s", "ab"), "   ab");
    EXPECT_EQ(F("%-5s|", "ab"), "ab   |");
    EXPECT_EQ(F("%05s", "ab"), "   ab");
    // A precision bounds the read: the text need not be terminated.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(F("%.3s", unterminated), "xyz");
}

TEST(Directive, CharactersPercentAndUnknown) {
    EXPECT_EQ(F("%c", 'A'), "A");
    EXPECT_EQ(F("%5c|", 'A'), "A|") << "width has no effect";
    EXPECT_EQ(F("%c", 0x141), "A") << "low 8 bits";
    EXPECT_EQ(F("%5%|"), "%|");
    EXPECT_EQ(F("a%yb"), "ab");
    EXPECT_EQ(F("%,d", 5), "d");
    EXPECT_EQ(F("%zu|%d", 7), "u|7") << "z is unknown: it ends the directive";
    EXPECT_EQ(F("abc%"), "abc");
    EXPECT_EQ(F("abc%-5"), "abc");
    EXPECT_EQ(F("abc%l"), "abc");
    EXPECT_EQ(F("%"), "");
    EXPECT_EQ(F(""), "");
}

TEST(Directive, StarTakesSignedSixtyFourBitArguments) {
    EXPECT_EQ(F("%*d", int64_t{5}, 42), "   42");
    EXPECT_EQ(F("%.*d", int64_t{4}, 42), "0042");
    EXPECT_EQ(F("%*.*s|", int64_t{6}, int64_t{2}, "abcdef"), "    ab|");
    // A 64-bit precision whose low half alone would be 2.
    EXPECT_EQ(F("%.*s|", int64_t{0x100000002}, "abcdef"), "abcdef|");
    EXPECT_EQ(F("%.*s|", int64_t{-0x100000000} + 2, "abcdef"), "abcdef|") << "negative: none";
}

TEST(Directive, NegativeStarIsLeftJustifyOrNoPrecision) {
    EXPECT_EQ(F("%*d|", int64_t{-5}, 42), "42   |");
    EXPECT_EQ(F("%*s|", int64_t{-4}, "ab"), "ab  |");
    EXPECT_EQ(F("%.*s|", int64_t{-1}, "abcdef"), "abcdef|");
    EXPECT_EQ(F("%.*d|", int64_t{-3}, 7), "7|");
    EXPECT_EQ(F("%*.*f|", int64_t{-8}, int64_t{-1}, 1.5), "1.500000|");
}

TEST(Directive, CountsStoredBySize) {
    int32_t n32 = -1;
    EXPECT_EQ(F("abc%n", &n32), "abc");
    EXPECT_EQ(n32, 3);

    // %hn writes 16 bits and nothing around them.
    uint16_t cells[3] = {0xaaaa, 0xbbbb, 0xcccc};
    F("%5d%hn", 1, &cells[1]);
    EXPECT_EQ(cells[0], 0xaaaa);
    EXPECT_EQ(cells[1], 5);
    EXPECT_EQ(cells[2], 0xcccc);

    int64_t n64 = -1;
    F("%10s%%%ln", "x", &n64);
    EXPECT_EQ(n64, 11);
    int64_t nll = -1;
    F("ab\ncd%lln", &nll);
    EXPECT_EQ(nll, 5) << "newlines count";
    int32_t carriage = -1;
    F("ab\r\n%n", &carriage);
    EXPECT_EQ(carriage, 4) << "a dropped carriage return still counts";
}

TEST(Directive, ArgumentsStayInStepAfterEveryConversion) {
    int32_t n = 0;
    EXPECT_EQ(F("%c%s%p%n%d%u%o%x%X%e%ld%Lf%y%%|%d", 'a', "b", nullptr, &n, 1, 2u, 3u, 4u, 5u, 0.5,
                int64_t{6}, static_cast<long double>(7), 9),
              "abNULL12345" + std::string("5.000000e-01") + "6" + "7.000000" + "%|9");
}

// ---- floating conversions ------------------------------------------------

std::string C(const char *format, ...) {
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

TEST(Floating, SameAsTheCLibrary) {
    const char *formats[] = {"%f",     "%e",       "%g",         "%E",    "%G",      "%.3f",
                             "%10.2f", "%-10.2f|", "%+f",        "% f",   "%010.3f", "%#.0f",
                             "%#g",    "%.0e",     "%-+012.4e|", "%.20g", "%5.1G"};
    const double values[] = {0.0,   -0.0,          1.0,     -1.5,    3.14159265358979, 1e-300,
                             1e300, 123456789.125, DBL_MAX, DBL_MIN, INFINITY,         -INFINITY,
                             NAN};
    // Results longer than a segment reach the text function as several lines.
    auto joined = [](std::string s) {
        std::erase(s, '\n');
        return s;
    };
    for (const char *format : formats)
        for (double v : values)
            EXPECT_EQ(joined(F(format, v)), C(format, v)) << format << " " << v;
}

// Plain "%.Nf" of doubles below 10^9 has a path of its own: it must give the
// C library's text exactly, halfway cases (rounded half to even on the exact
// binary value) and negative zeros included.
TEST(Floating, FixedNotationAgreesWithTheCLibrary) {
    const double fixed[] = {
        0.125,    0.375, 2.5, -2.5, 1e-7, -1e-12, 5e-324, 0.5, 1.5, -0.0005, 999999999.9999999,
        123.4565, 1e-10};
    std::mt19937_64 random(99);
    std::vector<double> values(std::begin(fixed), std::end(fixed));
    for (int i = 0; i < 20000; ++i) {
        const double scale = std::pow(10.0, static_cast<int>(random() % 20) - 10);
        double v = static_cast<double>(random() % 2000000001) / 1000000.0 * scale;
        if (random() % 2) v = -v;
        if (random() % 8 == 0) v = std::ldexp(std::floor(v * 1024) + 0.5, -10); // halfway in binary
        values.push_back(v);
    }
    char format[8];
    for (double v : values)
        for (int n = 0; n <= 9; ++n) {
            std::snprintf(format, sizeof format, "%%.%df", n);
            ASSERT_EQ(F(format, v), C(format, v)) << format << " " << v;
        }
    for (double v : fixed)
        ASSERT_EQ(F("%f", v), C("%f", v)) << v;
}

TEST(Floating, LongDoubleWithLongLongFlags) {
    const long double v = 1.0L / 3.0L;
    EXPECT_EQ(F("%.25Lf", v), C("%.25Lf", v));
    EXPECT_EQ(F("%.25llf", v), C("%.25Lf", v));
    EXPECT_EQ(F("%.25lf", 1.0 / 3.0), C("%.25f", 1.0 / 3.0)) << "l alone keeps a double";
    EXPECT_EQ(F("%Le", LDBL_MAX), C("%Le", LDBL_MAX));
}

TEST(Floating, StarWidthAndPrecision) {
    EXPECT_EQ(F("%*.*f", int64_t{12}, int64_t{3}, 2.5), C("%*.*f", 12, 3, 2.5));
    EXPECT_EQ(F("%*e", int64_t{15}, 2.5), C("%*e", 15, 2.5));
    EXPECT_EQ(F("%.*g", int64_t{2}, 2.5), C("%.*g", 2, 2.5));
}

TEST(Floating, ResultLongerThanTheWorkAreaIsCut) {
    // The work area holds the directive text "%.*Lf" and its terminator,
    // then the result and its terminator.
    int64_t n = -1;
    F("%.*f%ln", int64_t{20000}, 1.0, &n);
    EXPECT_EQ(n, 16384 - 6 - 1);
    F("%*f%ln", int64_t{1} << 40, 1.0, &n);
    EXPECT_EQ(n, 16384 - 5 - 1);
}

// The work area is the thread's, made at its first floating conversion: in a
// new thread, each allocation that making it takes is failed in turn. A
// conversion without a work area produces nothing but takes its argument, and
// the next one gets the area.
TEST(Floating, NoWorkAreaProducesNothingButTakesTheArgument) {
    WXRSS_LocateCVT("test", __LINE__); // made before the failures are armed
    for (int64_t n = 0;; ++n) {
        std::vector<std::string> lines;
        bool failed = false;
        std::thread([&] {
            format_test::Recorder recorder;
            BSS1_format_t *stream = nullptr;
            ASSERT_EQ(BSS1_NewFormat(&stream, &recorder, format_test::record_segments, 0, 0),
                      STC1_Success);
            BSS1_ThreadID(); // a thread number is fatal to miss, not a shortage
            wxr_test::FailAllocation(n);
            BSS1_PrintFormat(stream, "<%f|%d>\n", 1.5, 7);
            failed = wxr_test::Disarm();
            BSS1_PrintFormat(stream, "<%f>\n", 2.5);
            BSS1_EndFormat(stream);
            for (const auto &segment : recorder.all())
                lines.push_back(segment.data);
        }).join();
        if (!failed) {
            EXPECT_EQ(lines, (std::vector<std::string>{"<1.500000|7>", "<2.500000>"}));
            EXPECT_GE(n, 1) << "the work area takes an allocation";
            break;
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"<|7>", "<2.500000>"})) << n;
    }
}

} // namespace
