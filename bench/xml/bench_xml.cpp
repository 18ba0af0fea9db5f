// SPDX-License-Identifier: Apache-2.0
// The XML1 layer adds nothing to a parse: XML1_Parse of a 10 MB document
// against XML_Parse of the same document with the same handlers, whole and
// in 4 KB pieces, and one cheap query call through each.
//
//   bench_xml --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "xml1.h"

#include <expat.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Agent-configuration-like records: nested elements with attributes, text,
// entity and character references, comments and CDATA.
const std::string &document() {
    // Built on the first call and then shared, so both parsers read identical bytes. BM_Parse
    // calls this before its timed loop.
    static const std::string doc = [] {
        std::string d = "<?xml version='1.0' encoding='UTF-8'?>\n<inventory xmlns='urn:agent'>\n";
        char line[512];
        // The size is tested before each record is added, so the text passes 10,485,760 bytes by
        // less than one record.
        for (int i = 0; d.size() < 10 * 1024 * 1024; ++i) {
            // The number i varies the values: the state is down for 0, 3, 6 and up otherwise, and
            // the interval runs from 10 to 59. A longer record must still fit in line, since
            // snprintf would cut it short and break the markup.
            std::snprintf(
                line, sizeof line,
                "  <host id='h%d' site=\"dc-%d\" state='%s'>\n"
                "    <name>node-%d.example.net</name>\n"
                "    <!-- probe %d -->\n"
                "    <probe kind='cpu' interval='%d'>load &gt; %d&#37; &amp; rising</probe>\n"
                "    <note><![CDATA[raw <text> %d]]></note>\n"
                "  </host>\n",
                i, i % 17, i % 3 ? "up" : "down", i, i, 10 + i % 50, i % 100, i);
            d += line;
        }
        d += "</inventory>\n";
        return d;
    }();
    return doc;
}

// Passed to the handlers as user data. BM_Parse keeps one for all its iterations, so the totals
// add up over the whole run.
struct Counts {
    long elements = 0, attributes = 0, text = 0;
};

void on_start(void *user, const char *, const char **atts) {
    auto *c = static_cast<Counts *>(user);
    ++c->elements;
    // The array alternates names and values and ends with a null: the three attributes of a host
    // occupy slots 0 to 5, and slot 6 stops the loop.
    for (int i = 0; atts[i] != nullptr; i += 2)
        ++c->attributes;
}
void on_end(void *, const char *) {}
// The text is not null-terminated and one run may come in several calls, so lengths are summed.
void on_text(void *user, const char *, int len) {
    static_cast<Counts *>(user)->text += len;
}

constexpr size_t kPiece = 4096;

// One template for both sides, so the two parses differ only in the calls.
struct Wxr {
    static XML1_Parser create() { return XML1_ParserCreate(nullptr); }
    static void setup(XML1_Parser p, Counts *c) {
        XML1_SetUserData(p, c);
        XML1_SetElementHandler(p, on_start, on_end);
        XML1_SetCharacterDataHandler(p, on_text);
    }
    // The length parameter is an int, which the document of about 10 MB fits even when passed
    // whole.
    static bool parse(XML1_Parser p, const char *s, size_t n, bool final) {
        return XML1_Parse(p, s, static_cast<int>(n), final) == XML1_STATUS_OK;
    }
    static XML1_Size line(XML1_Parser p) { return XML1_GetCurrentLineNumber(p); }
    static void free(XML1_Parser p) { XML1_ParserFree(p); }
};
struct Expat {
    static XML_Parser create() { return XML_ParserCreate(nullptr); }
    static void setup(XML_Parser p, Counts *c) {
        XML_SetUserData(p, c);
        XML_SetElementHandler(p, on_start, on_end);
        XML_SetCharacterDataHandler(p, on_text);
    }
    static bool parse(XML_Parser p, const char *s, size_t n, bool final) {
        return XML_Parse(p, s, static_cast<int>(n), final) == XML_STATUS_OK;
    }
    static XML_Size line(XML_Parser p) { return XML_GetCurrentLineNumber(p); }
    static void free(XML_Parser p) { XML_ParserFree(p); }
};

// An argument of 0 parses the document in one call; any other value is the piece size in bytes. A
// parser that has taken its final input cannot go on to another document, so each iteration
// creates, sets up and frees one inside the timing.
template <typename Api> void BM_Parse(benchmark::State &state) {
    const std::string &doc = document();
    const size_t piece = static_cast<size_t>(state.range(0));
    Counts counts;
    for (auto _ : state) {
        auto p = Api::create();
        Api::setup(p, &counts);
        bool ok = true;
        if (piece == 0) {
            ok = Api::parse(p, doc.data(), doc.size(), true);
        } else {
            // The last piece is cut to what remains. At 4096 bytes the document takes 2561 pieces,
            // and the loop stops at the first failure.
            for (size_t at = 0; ok && at < doc.size(); at += piece)
                ok = Api::parse(p, doc.data() + at, std::min(piece, doc.size() - at), false);
            // No piece was marked final, so an empty call ends the document; without it an
            // unclosed element would go unreported.
            ok = ok && Api::parse(p, nullptr, 0, true);
        }
        Api::free(p);
        if (!ok) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    benchmark::DoNotOptimize(counts);
}

template <typename Api> void BM_Query(benchmark::State &state) {
    auto p = Api::create();
    // The length 8 is 3 + 1 + 4 bytes, without the terminating null. Parsing is done before the
    // loop, so only the line query is timed.
    Api::parse(p, "<a>\n</a>", 8, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(Api::line(p));
    Api::free(p);
}

// Both sides register the same two arguments, 0 and kPiece, so each wxr run has an expat run to
// compare with.
BENCHMARK_TEMPLATE(BM_Parse, Wxr)
    ->Name("BM_Parse/wxr")
    ->Arg(0)
    ->Arg(kPiece)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Parse, Expat)
    ->Name("BM_Parse/expat")
    ->Arg(0)
    ->Arg(kPiece)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Query, Wxr)->Name("BM_Query/wxr");
BENCHMARK_TEMPLATE(BM_Query, Expat)->Name("BM_Query/expat");

} // namespace

BENCHMARK_MAIN();
