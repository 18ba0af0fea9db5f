// SPDX-License-Identifier: Apache-2.0
// Format streams: segments as a segment writer sees them, text-function
// streams, flushing and ending, the default stream, no-memory results and
// the hex dump.
#include <gtest/gtest.h>

#include "child.h"
#include "failalloc.h"
#include "runtime/state.h"
#include "support.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

namespace {

using format_test::Recorder;
using format_test::Segment;
using format_test::TextCalls;

// A stream with a recording writer, ended (and so fully delivered) on demand.
class Segments : public ::testing::Test {
  protected:
    // Overwrites stream without ending the old one. SetUp has already made a stream, so a test
    // that wants another size or indent ends that one first.
    void make(uint64_t size = 0, uint64_t indent = 0) {
        ASSERT_EQ(BSS1_NewFormat(&stream, &recorder, format_test::record_segments, size, indent),
                  STC1_Success);
    }
    void SetUp() override { make(); }
    void TearDown() override {
        if (stream != nullptr) BSS1_EndFormat(stream);
    }
    // Ending delivers what the stream still holds, so the recorder is read after it. The null
    // keeps TearDown from ending the same stream twice.
    std::vector<Segment> end() {
        BSS1_EndFormat(stream);
        stream = nullptr;
        return recorder.all();
    }
    // The stream keeps an unfinished line between calls, so several prints can build one line.
    void print(const char *format, ...) {
        va_list arguments;
        va_start(arguments, format);
        BSS1_ProcessFormat(stream, format, arguments);
        va_end(arguments);
    }
    // The stream holds this object's address as its writer argument. Tests that start over assign
    // an empty Recorder to it, which keeps the address valid.
    Recorder recorder;
    BSS1_format_t *stream = nullptr;
};

TEST_F(Segments, NewStreamFollowsTheSizeRule) {
    EXPECT_EQ(stream->limit, 127u);
    EXPECT_EQ(stream->indent, 0u);
    EXPECT_EQ(stream->fill, 0u);
    EXPECT_EQ(stream->complete, 0u);
    // The segment area follows the stream record directly in the same block, which is why the
    // record's size comes off the capacity below.
    EXPECT_EQ(stream->segments, reinterpret_cast<uint8_t *>(stream + 1));
    EXPECT_EQ(stream->current, stream->segments);
    EXPECT_EQ(stream->capacity, 1024u - sizeof(BSS1_format_t) - 1);
    EXPECT_EQ(stream->remaining, stream->capacity);
    BSS1_EndFormat(stream);
    // size + 1 + 209 rounded up to a multiple of 1024.
    make(814);
    // 814 + 210 = 1024 fits one unit exactly, so the capacity is that of the default size.
    EXPECT_EQ(stream->capacity, 1024u - sizeof(BSS1_format_t) - 1);
    BSS1_EndFormat(stream);
    // 815 + 210 = 1025 is one byte over, so the total goes up to 2048.
    make(815);
    EXPECT_EQ(stream->capacity, 2048u - sizeof(BSS1_format_t) - 1);
}

TEST_F(Segments, CarriageReturnBeforeNewlineIsDropped) {
    print("ab\r\ncd\n");
    // The expected values read as length, whether the line continues in the next segment, and the
    // bytes without their newline.
    EXPECT_EQ(end(), (std::vector<Segment>{{2, false, "ab"}, {2, false, "cd"}}));
}

TEST_F(Segments, CarriageReturnsElsewhereStay) {
    print("a\rb\n\r\n");
    // The return and the newline come in separate calls here. The return is already stored as data
    // when the newline arrives, so it stays and the length is 2.
    print("c\r");
    print("\n");
    EXPECT_EQ(end(), (std::vector<Segment>{{3, false, "a\rb"}, {0, false, ""}, {2, false, "c\r"}}));
}

TEST_F(Segments, LongLinesAreCutAtTheLimit) {
    print("%s\n", std::string(300, 'x').c_str());
    print("%s\n", std::string(127, 'y').c_str());
    print("%s\n", std::string(254, 'z').c_str());
    // 300 is 127 + 127 + 46. A line of exactly 127 or 254 bytes fills its last segment before the
    // newline is seen, so that segment is marked as continued and an empty one closes the line.
    EXPECT_EQ(end(), (std::vector<Segment>{{127, true, std::string(127, 'x')},
                                           {127, true, std::string(127, 'x')},
                                           {46, false, std::string(46, 'x')},
                                           {127, true, std::string(127, 'y')},
                                           {0, false, ""},
                                           {127, true, std::string(127, 'z')},
                                           {127, true, std::string(127, 'z')},
                                           {0, false, ""}}));
}

TEST_F(Segments, LineCutAcrossCallsAndDirectives) {
    // 120 literal bytes, then a 10-character field: the field is split.
    print("%s%10d\n", std::string(120, 'a').c_str(), 7);
    const auto s = end();
    ASSERT_EQ(s.size(), 2u);
    // The field is nine spaces and a 7. Seven spaces fill the segment (120 + 7 = 127), and the
    // other two go with the digit into the next one.
    EXPECT_EQ(s[0], (Segment{127, true, std::string(120, 'a') + "       "}));
    EXPECT_EQ(s[1], (Segment{3, false, "  7"}));
}

// The line rule as written: each text the engine produces (a literal run
// between directives, the text of a directive) is looked at in pieces of at
// most the segment's room; the first newline of a piece ends the line, and a
// carriage return that ends the line's part of the piece is dropped.
struct LineModel {
    // Counted in the segment lengths and in the room left, but current holds the text alone,
    // without the reserved bytes.
    uint64_t indent;
    std::string current;
    std::vector<Segment> segments;
    // Braced initialisers are evaluated left to right, so the length is computed before current is
    // moved from. The clear() then gives the moved-from string a known state.
    void end(bool continues) {
        segments.push_back(
            {static_cast<uint8_t>(indent + current.size()), continues, std::move(current)});
        current.clear();
    }
    // One call stands for one text of the engine. Joining or splitting texts would change the
    // result, because a return is dropped just when it shares a piece with its newline.
    void text(const std::string &t) {
        for (size_t i = 0; i < t.size();) {
            // A full segment is closed when more text arrives, not when it fills up. With 127
            // bytes held, a following newline closes the full segment as continued and then ends
            // an empty one.
            if (indent + current.size() == 127) end(true);
            const std::string piece = t.substr(i, 127 - indent - current.size());
            const size_t newline = piece.find('\n');
            std::string part = piece.substr(0, newline);
            // With 126 bytes held and no indent, the text "\r\n" has room for one byte: the piece
            // is the return alone, no newline is in it, and the return stays as byte 127.
            if (newline != std::string::npos && !part.empty() && part.back() == '\r')
                part.pop_back();
            current += part;
            if (newline == std::string::npos) {
                i += piece.size();
            } else {
                end(false);
                // The newline's index counts a dropped return too, so this steps past both of
                // them.
                i += newline + 1;
            }
        }
    }
};

// Random literals, "%%" and %s texts against the rule, with indents.
TEST_F(Segments, LinesAgreeWithTheRuleAsWritten) {
    // The fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 rng(31);
    // Gives 0 to longest characters, about one in sixteen of them a return or newline. No percent
    // sign can occur, so the text may also serve as a format string.
    const auto random_text = [&](size_t longest) {
        static const char alphabet[] = "ab\r\n";
        std::string t(rng() % (longest + 1), ' ');
        for (char &c : t)
            c = rng() % 8 == 0 ? alphabet[rng() % 4] : static_cast<char>('c' + rng() % 20);
        return t;
    };
    for (int round = 0; round < 300; ++round) {
        // Round 0 ends the stream from SetUp. Later rounds find the null that end() left, which
        // names the default stream; that one stays usable after being ended.
        BSS1_EndFormat(stream);
        recorder = {};
        // A third of the rounds get an indent of 0 to 126, the largest one the stream accepts. The
        // varying size moves the points where the buffer fills.
        const uint64_t indent = round % 3 == 0 ? rng() % 127 : 0;
        make(rng() % 2000, indent);
        LineModel model{indent, {}, {}};
        for (int call = 0; call < 8; ++call) {
            if (rng() % 3 == 0) {
                const std::string t = random_text(300);
                print("%s", t.c_str());
                model.text(t);
                continue;
            }
            // Pieces not parted by a directive make one literal run.
            std::string format, run;
            for (int piece = 0; piece < 4; ++piece) {
                run += random_text(rng() % 4 == 0 ? 300 : 20);
                // A directive closes the literal run, so the model takes the run and the percent
                // sign as two texts. Without a directive the run grows into the next piece, as it
                // does in the format string.
                if (rng() % 2 == 0) {
                    format += run + "%%";
                    model.text(run);
                    model.text("%");
                    run.clear();
                }
            }
            format += run;
            model.text(run);
            print(format.c_str());
        }
        if (!model.current.empty()) model.end(false); // the end closes the last line
        std::vector<Segment> got = end();
        // The reserved bytes still count in the length that is compared, but their content is not
        // set by this test, so it is removed before the comparison.
        for (Segment &segment : got)
            segment.data.erase(0, indent); // the writer's bytes
        ASSERT_EQ(got, model.segments) << "round " << round;
    }
}

// Texts are read in blocks that may pass their end, never into a page they
// do not reach: literals and %s texts of every length up to a few segments,
// each ending right before a page that cannot be read.
TEST_F(Segments, TextsEndingBeforeAnUnreadablePage) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *area =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    // With the second page closed to reading, a read that goes even one byte past the first page
    // ends the test with a fault.
    ASSERT_EQ(mprotect(static_cast<char *>(area) + page, page, PROT_NONE), 0);
    std::mt19937 rng(7);
    // 400 bytes span more than three full segments of 127, so block reads meet many combinations
    // of start, segment end and text end.
    for (size_t length = 0; length <= 400; ++length) {
        for (const bool literal : {true, false}) {
            BSS1_EndFormat(stream);
            recorder = {};
            const uint64_t indent = length % 5 == 0 ? rng() % 40 : 0;
            make(0, indent);
            std::string t(length, ' ');
            for (char &c : t)
                c = rng() % 16 == 0 ? "\r\n"[rng() % 2] : static_cast<char>('a' + rng() % 26);
            // The terminator takes the last readable byte: length 0 starts at page - 1, length 400
            // at page - 401.
            char *text = static_cast<char *>(area) + page - length - 1;
            std::memcpy(text, t.c_str(), length + 1);
            LineModel model{indent, {}, {}};
            model.text(t);
            // The same bytes are read once as the format string and once as a %s argument. Both
            // are a single text to the model, so one expectation serves the two.
            if (literal)
                print(text);
            else
                print("%s", text);
            if (!model.current.empty()) model.end(false);
            std::vector<Segment> got = end();
            for (Segment &segment : got)
                segment.data.erase(0, indent);
            ASSERT_EQ(got, model.segments) << "length " << length << (literal ? " literal" : " %s");
        }
    }
    munmap(area, 2 * page);
}

TEST_F(Segments, IndentIsReservedInEverySegment) {
    BSS1_EndFormat(stream);
    make(0, 5);
    EXPECT_EQ(stream->indent, 5u);
    EXPECT_EQ(stream->fill, 5u);
    // A segment's bytes start one past current, so the five reserved ones lie at offsets 1 to 5.
    // They are filled in the first segment alone.
    std::memset(stream->current + 1, '>', 5); // the writer's bytes
    print("abc\n%s\n", std::string(200, 'q').c_str());
    const auto s = end();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].length, 8);
    EXPECT_EQ(s[0].data.substr(0, 5), ">>>>>");
    EXPECT_EQ(s[0].data.substr(5), "abc");
    // The indent leaves 127 - 5 = 122 bytes for text, so the 200 characters split into 122 and 78.
    EXPECT_EQ(s[1].length, 127);
    EXPECT_TRUE(s[1].continues);
    EXPECT_EQ(s[1].data.substr(5), std::string(122, 'q'));
    EXPECT_EQ(s[2].length, 5 + 78);
    EXPECT_FALSE(s[2].continues);
}

TEST_F(Segments, IndentOfTheLimitOrMoreIsIgnored) {
    BSS1_EndFormat(stream);
    make(0, 127);
    // An indent of 127 would leave no room for text, so the stream behaves as if none had been
    // asked for.
    EXPECT_EQ(stream->indent, 0u);
    EXPECT_EQ(stream->fill, 0u);
    BSS1_EndFormat(stream);
    make(0, 126);
    EXPECT_EQ(stream->indent, 126u);
    // One data byte per segment; the line fills the last one exactly, so
    // an empty segment closes it.
    print("ab\n");
    const auto s = end();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].length, 127);
    EXPECT_TRUE(s[0].continues);
    EXPECT_EQ(s[0].data.substr(126), "a");
    EXPECT_EQ(s[1].length, 127);
    EXPECT_TRUE(s[1].continues);
    EXPECT_EQ(s[1].data.substr(126), "b");
    EXPECT_EQ(s[2].length, 126);
    EXPECT_FALSE(s[2].continues);
}

TEST_F(Segments, FlushCutsTheLineAndEndClosesIt) {
    EXPECT_EQ(BSS1_FlushFormat(stream), STC1_Success);
    EXPECT_TRUE(recorder.calls.empty()) << "an empty stream calls no writer";
    print("abc");
    BSS1_FlushFormat(stream);
    ASSERT_EQ(recorder.calls.size(), 1u);
    // The flush hands over an unfinished line, so its segment is marked as continued although it
    // is far below the limit.
    EXPECT_EQ(recorder.calls[0], (std::vector<Segment>{{3, true, "abc"}}));
    print("de\nfg");
    // Set after the flush, so that just the ending of the stream can return it.
    recorder.end_status = STC1_Shortage;
    EXPECT_EQ(BSS1_EndFormat(stream), STC1_Shortage) << "the status of the last writer call";
    stream = nullptr;
    // One call came from the flush and one from the end. The unfinished "fg" is closed as a
    // complete line, and the writer's end call is counted apart from the deliveries.
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[1], (std::vector<Segment>{{2, false, "de"}, {2, false, "fg"}}));
    EXPECT_EQ(recorder.end_calls, 1);
}

TEST_F(Segments, OutputLargerThanTheBufferIsDeliveredAsItFills) {
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        print("line %d of the output\n", i);
        // No newline is added, since segments mark the end of a line without storing it.
        expected += "line " + std::to_string(i) + " of the output";
    }
    const size_t calls_before_end = recorder.calls.size();
    // The 200 lines take 4490 bytes, counting one extra byte per segment, and a delivery holds
    // fewer than 1024. At least four must therefore come before the end.
    EXPECT_GE(calls_before_end, 4u);
    std::string got;
    for (const auto &call : recorder.calls) {
        uint64_t bytes = 0;
        for (const auto &s : call) {
            bytes += s.length + 1;
            EXPECT_FALSE(s.continues);
            got += s.data;
        }
        EXPECT_LE(bytes, 1024u - sizeof(BSS1_format_t) - 1);
    }
    end();
    // Goes on from the deliveries already read above, so that no line is added twice.
    for (size_t i = calls_before_end; i < recorder.calls.size(); ++i)
        for (const auto &s : recorder.calls[i])
            got += s.data;
    EXPECT_EQ(got, expected);
}

// ---- text-function streams -------------------------------------------------

uint32_t format_into(TextCalls *calls, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const uint32_t status = BSS1_Format(calls, format_test::collect_text, format, arguments);
    va_end(arguments);
    return status;
}

TEST(TextFunction, OneCallWithEveryLineThenTheEnd) {
    TextCalls calls;
    EXPECT_EQ(format_into(&calls, "a\nb"), STC1_Success);
    // The unfinished "b" gets a newline when the stream ends. "<end>" is the recorder's entry for
    // the closing call.
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"a\nb\n", "<end>"}));
}

TEST(TextFunction, SegmentsOfDifferentLengthsBecomeLinesInPlace) {
    TextCalls calls;
    format_into(&calls, "a\nbb\n\nccc\n%s", std::string(200, 'x').c_str());
    // The text function gets no continuation mark: the 200 characters arrive as two lines of 127
    // and 73, each with its own newline.
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"a\nbb\n\nccc\n" + std::string(127, 'x') +
                                                         "\n" + std::string(73, 'x') + "\n",
                                                     "<end>"}));
}

TEST(TextFunction, LongOutputArrivesInSeveralCallsOfWholeLines) {
    TextCalls calls;
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "entry " + std::to_string(i) + "\n";
    format_into(&calls, "%s", expected.c_str());
    // More than two entries means at least two deliveries of text besides the end entry. The loop
    // below stops before that last entry.
    ASSERT_GT(calls.calls.size(), 2u);
    EXPECT_EQ(calls.calls.back(), "<end>");
    for (size_t i = 0; i + 1 < calls.calls.size(); ++i)
        EXPECT_EQ(calls.calls[i].back(), '\n') << i;
    EXPECT_EQ(calls.text, expected);
}

TEST(TextFunction, StreamKeepsItsRecordInsideTheBuffer) {
    BSS1_format_t *stream = nullptr;
    TextCalls calls;
    ASSERT_EQ(BSS1_BeginFormat(&stream, &calls, format_test::collect_text), STC1_Success);
    // The writer argument is an internal record, not the caller's TextCalls. It lies between the
    // stream and the segments, so its size comes off the capacity and no second allocation is
    // needed.
    auto *record = static_cast<WXRSS_text_writer_t *>(stream->writer_argument);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(record), reinterpret_cast<uint8_t *>(stream + 1));
    EXPECT_EQ(record->stream, stream);
    EXPECT_EQ(stream->segments, reinterpret_cast<uint8_t *>(record + 1));
    EXPECT_EQ(stream->capacity, 1024u - sizeof(BSS1_format_t) - 1 - sizeof(WXRSS_text_writer_t));
    BSS1_PrintFormat(stream, "x=%d\n", 3);
    BSS1_EndFormat(stream);
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"x=3\n", "<end>"}));
}

// ---- no memory ---------------------------------------------------------------

// A text function that allocates nothing: it only counts its calls.
struct Counted {
    int texts = 0;
    int ends = 0;
};
// A null text marks the closing call, so the two kinds are counted separately.
uint32_t count_calls(void *argument, const char *text, uint64_t) {
    auto *c = static_cast<Counted *>(argument);
    ++(text != nullptr ? c->texts : c->ends);
    return STC1_Success;
}

uint32_t format_counted(Counted *counted, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const uint32_t status = BSS1_Format(counted, count_calls, format, arguments);
    va_end(arguments);
    return status;
}

TEST(NoMemory, StreamCreationReportsShortage) {
    WXRSS_LocateCVT("test", __LINE__); // made before the failures are armed
    Recorder recorder;
    // The callback judges both outcomes: a shortage must leave no stream behind, and a success
    // must end properly so that nothing leaks into the next attempt.
    const int64_t allocations = wxr_test::ForEachAllocationFailure([&](int64_t) {
        // Starts as a non-null value, so that finding null after a shortage proves that the call
        // cleared it.
        BSS1_format_t *stream = reinterpret_cast<BSS1_format_t *>(&recorder);
        const uint32_t status =
            BSS1_NewFormat(&stream, &recorder, format_test::record_segments, 100, 0);
        if (status == STC1_Success) return BSS1_EndFormat(stream) == STC1_Success;
        return status == STC1_Shortage && stream == nullptr;
    });
    // Stream and buffer come from one allocation, so there is a single point of failure.
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(wxr_test::ForEachAllocationFailure([&](int64_t) {
                  BSS1_format_t *stream = nullptr;
                  Counted calls;
                  const uint32_t status = BSS1_BeginFormat(&stream, &calls, count_calls);
                  if (status == STC1_Success) return BSS1_EndFormat(stream) == STC1_Success;
                  return status == STC1_Shortage && stream == nullptr;
              }),
              1);
    EXPECT_EQ(wxr_test::ForEachAllocationFailure([&](int64_t) {
                  Counted calls;
                  const uint32_t status = format_counted(&calls, "%d\n", 5);
                  // On a shortage the text function must not be called, not even for the end,
                  // since no stream was begun.
                  if (status == STC1_Shortage) return calls.texts == 0 && calls.ends == 0;
                  return status == STC1_Success && calls.texts == 1 && calls.ends == 1;
              }),
              1);
}

uint32_t format_without_function(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const uint32_t status = BSS1_Format(nullptr, nullptr, format, arguments);
    va_end(arguments);
    return status;
}

// A stream without a writer would call address 0 at its first flush.
TEST(BadArgument, StreamsWithoutAWriterAreRefused) {
    // The variable's own address serves as a non-null start value, so the null check below shows
    // that a refusal clears the result.
    BSS1_format_t *stream = reinterpret_cast<BSS1_format_t *>(&stream);
    EXPECT_EQ(BSS1_NewFormat(&stream, nullptr, nullptr, 100, 0), STC1_BadArgument);
    EXPECT_EQ(stream, nullptr);
    stream = reinterpret_cast<BSS1_format_t *>(&stream);
    EXPECT_EQ(BSS1_BeginFormat(&stream, nullptr, nullptr), STC1_BadArgument);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(format_without_function("%d\n", 5), STC1_BadArgument);
}

TEST(NoMemory, SizeThatWouldWrapGetsNoStream) {
    BSS1_format_t *stream = nullptr;
    // The size rule adds 210, which would wrap UINT64_MAX to 209 and UINT64_MAX - 100 to 109. Both
    // would then pass for small requests and get a buffer of 1024 bytes.
    EXPECT_EQ(BSS1_NewFormat(&stream, nullptr, format_test::record_segments, UINT64_MAX, 0),
              STC1_Shortage);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(BSS1_NewFormat(&stream, nullptr, format_test::record_segments, UINT64_MAX - 100, 0),
              STC1_Shortage);
    EXPECT_EQ(stream, nullptr);
}

// ---- the default stream --------------------------------------------------------

TEST(DefaultStream, PrintsWholeLinesToStandardOutput) {
    const auto result = wxr_test::RunInChild([] {
        BSS1_PrintFormat(nullptr, "hello %d\n", 5);
        BSS1_PrintFormat(nullptr, "abc");
        // This goes straight to standard output and so lands before "abc", which the stream keeps
        // until its line is complete.
        std::fputs("[", stdout); // the partial line is still held
        std::fflush(stdout);
        BSS1_PrintFormat(nullptr, "def\n%s\n", std::string(130, 'w').c_str());
    });
    EXPECT_EQ(result.exit_code, 0);
    // The 130 characters come out on one line although a segment holds 127: the default stream
    // joins continued segments instead of adding a newline.
    EXPECT_EQ(result.output, "hello 5\n[abcdef\n" + std::string(130, 'w') + "\n");
}

TEST(DefaultStream, EndFlushesAndLeavesItUsable) {
    const auto result = wxr_test::RunInChild([] {
        BSS1_PrintFormat(nullptr, "abc");
        EXPECT_EQ(BSS1_EndFormat(nullptr), STC1_Success);
        // The bar follows "abc" directly in the output, which shows that ending delivers the
        // partial line without adding a newline.
        std::fputs("|", stdout);
        BSS1_PrintFormat(nullptr, "de\n");
        BSS1_PrintFormat(nullptr, "fg");
        BSS1_FlushFormat(nullptr);
        EXPECT_EQ(BSS1_FlushFormat(nullptr), STC1_Success);
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "abc|de\nfg");
}

TEST(DefaultStream, MissingStreamProducesNothing) {
    // Fail each allocation of the first format call in turn: where the
    // default stream's is the one, every later call must produce nothing.
    bool missing_seen = false;
    for (int64_t n = 0; n < 8; ++n) {
        // A child per n makes its format call the first one again, with none of the state an
        // earlier round set up.
        const auto result = wxr_test::RunInChild([n] {
            wxr_test::FailAllocation(n);
            BSS1_PrintFormat(nullptr, "a%d\n", 1);
            wxr_test::Disarm();
            // Allocation works again from here on, yet the print, flush, end and dump must all
            // stay silent if the default stream could not be made.
            BSS1_PrintFormat(nullptr, "b%d\n", 2);
            BSS1_FlushFormat(nullptr);
            BSS1_EndFormat(nullptr);
            const unsigned char data[20] = {};
            BSS1_Dump(nullptr, data, sizeof data);
            // The marker tells the missing stream apart from a failure that hit some other
            // allocation or none.
            if (WXRSS_LocateCVT("test", __LINE__)->default_format == nullptr)
                std::fputs("missing", stdout);
        });
        if (result.signal != 0) {
            EXPECT_EQ(result.signal, SIGABRT) << n; // no storage for the state: fatal
            continue;
        }
        EXPECT_EQ(result.exit_code, 0) << n;
        // Output of exactly "missing" proves that both prints and the dump wrote nothing.
        // Otherwise both lines must be there, followed by the dump, which the six-character prefix
        // leaves out.
        if (result.output == "missing")
            missing_seen = true;
        else
            EXPECT_EQ(result.output.substr(0, 6), "a1\nb2\n") << n;
    }
    // Without this the test would pass even if none of the eight rounds had hit the stream's
    // allocation.
    EXPECT_TRUE(missing_seen);
}

// ---- the hex dump --------------------------------------------------------------

std::string dump(const void *data, uint64_t length) {
    TextCalls calls;
    BSS1_format_t *stream = nullptr;
    EXPECT_EQ(BSS1_BeginFormat(&stream, &calls, format_test::collect_text), STC1_Success);
    EXPECT_EQ(BSS1_Dump(stream, data, length), STC1_Success);
    // The stream is ended before the text is read, since it may still hold the last lines.
    BSS1_EndFormat(stream);
    return calls.text;
}

TEST(Dump, FullLineLayout) {
    EXPECT_EQ(dump("ABCDEFGHIJKLMNOP", 16),
              "    00000000   41424344 45464748  494A4B4C 4D4E4F50   ABCDEFGHIJKLMNOP\n");
}

TEST(Dump, RepeatedLinesFoldIntoOneNotice) {
    const unsigned char zeros[64] = {};
    // Of the four equal lines the first is shown and three are folded. The notice's range excludes
    // its end: 0x40 is 64, the length of the data.
    EXPECT_EQ(dump(zeros, 64),
              "    00000000   00000000 00000000  00000000 00000000   ................\n"
              "    **************  00000010 - 00000040: Same as above  **************\n");
    unsigned char data[80] = {};
    // Byte 70 is 0x40 + 6, so the fifth line differs at its seventh byte. That ends the fold, and
    // the line is printed in full.
    data[70] = '!';
    EXPECT_EQ(dump(data, 80),
              "    00000000   00000000 00000000  00000000 00000000   ................\n"
              "    **************  00000010 - 00000040: Same as above  **************\n"
              "    00000040   00000000 00002100  00000000 00000000   ......!.........\n");
}

TEST(Dump, ShortLastLineAndCharacterColumn) {
    // The literal is split because a hex escape takes in all hex digits that follow: joined,
    // "\x80" would swallow "0123".
    const char data[] = "Hi there, x\tyz\x7f\x80"
                        "0123";
    // The first 16 bytes fill one line and the other four a second, padded to the full width. The
    // space, the tab, 0x7f and 0x80 show as dots. The terminator is not part of the 20 bytes.
    EXPECT_EQ(dump(data, 20),
              "    00000000   48692074 68657265  2C207809 797A7F80   Hi.there,.x.yz..\n"
              "    00000010   30313233                               0123            \n");
}

TEST(Dump, HalvesDifferingInOneByteAreNotFolded) {
    unsigned char data[32];
    std::memset(data, 'a', sizeof data);
    // The last byte of the second line is the only difference, so lines may be folded just after
    // comparing all 16 bytes.
    data[31] = 'b';
    EXPECT_EQ(dump(data, 32),
              "    00000000   61616161 61616161  61616161 61616161   aaaaaaaaaaaaaaaa\n"
              "    00000010   61616161 61616161  61616161 61616162   aaaaaaaaaaaaaaab\n");
}

TEST_F(Segments, DumpDeliversAPartialLineFirstAndLengthZeroWritesNothing) {
    print("head");
    EXPECT_EQ(BSS1_Dump(stream, "x", 0), STC1_Success);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(stream->fill, 4u) << "length 0 does not flush";
    BSS1_Dump(stream, "x", 1);
    ASSERT_EQ(recorder.calls.size(), 1u);
    // The dump closes the partial line as complete, unlike a flush, which would mark it as
    // continued. The dump's own line thus starts in a new segment.
    EXPECT_EQ(recorder.calls[0], (std::vector<Segment>{{4, false, "head"}}));
    const auto s = end();
    ASSERT_EQ(s.size(), 2u);
    // A single byte still gives a line of full width, with blanks for the missing hex digits and
    // characters.
    EXPECT_EQ(s[1].data, "    00000000   78                                     x               ");
}

TEST(Dump, DefaultStream) {
    const auto result = wxr_test::RunInChild([] {
        BSS1_PrintFormat(nullptr, "before");
        BSS1_Dump(nullptr, "0123456789abcdef", 16);
    });
    // The held "before" gets its newline from the dump, so the offset column starts on a fresh
    // line.
    EXPECT_EQ(result.output,
              "before\n    00000000   30313233 34353637  38396162 63646566   0123456789abcdef\n");
}

} // namespace
