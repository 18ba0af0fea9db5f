// SPDX-License-Identifier: Apache-2.0
// Runs fuzzer-made command lines on a console where res1 and a test command
// with subcommands are registered, and fetches the output in pieces whose
// sizes the input chooses. Checks that every byte counted as waiting is
// fetched, exactly once, as lines of at most 127 bytes each ended by a line
// feed, and that the console then has nothing left.
//
// The input is lines separated by line feeds; the first byte picks the fetch
// piece size. Every line runs on the same console, so that output of one line
// waits while the next runs.
#include "crf1.h"
#include "lex1.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const char *const keyword_names[] = {"level", "list", "in", "info"};

// Echoes its arguments one by one, as the parser takes them.
uint32_t echo(LEX1_list_t *args, BSS1_format_t *stream, CRF1_context_t *) {
    uint32_t rc;
    bool first = true;
    do {
        LEX1_arg_t *positional[1];
        LEX1_arg_t *keyword[4];
        uint32_t positional_count = 1, keyword_count = 4;
        rc = LEX1_Parse(stream, args, first ? 0 : LEX1_PARSE_QUIET_MISSING | LEX1_PARSE_LISTS |
                                                      LEX1_PARSE_KEYWORD_LISTS,
                        0, &positional_count, positional, 0, &keyword_count, keyword,
                        keyword_names);
        first = false;
        if (rc == 0 && positional_count == 1 && positional[0]->type == LEX1_ARG_TOKEN)
            BSS1_PrintFormat(stream, "%s\n", positional[0]->data.text);
    } while (rc == 0);
    return rc;
}

// Takes everything at once: two positional arguments, the keywords by table.
uint32_t all(LEX1_list_t *args, BSS1_format_t *stream, CRF1_context_t *) {
    LEX1_arg_t *positional[2];
    LEX1_arg_t *keyword[4];
    uint32_t positional_count = 2, keyword_count = 4;
    const uint32_t rc = LEX1_Parse(stream, args, LEX1_PARSE_ALL | LEX1_PARSE_LISTS, 1,
                                   &positional_count, positional, 0, &keyword_count, keyword,
                                   keyword_names);
    if (rc == 0) BSS1_PrintFormat(stream, "%u positional\n", positional_count);
    return rc;
}

uint32_t long_output(LEX1_list_t *args, BSS1_format_t *stream, CRF1_context_t *) {
    for (uint64_t i = 0; i < args->count * 40; ++i)
        BSS1_PrintFormat(stream, "%0*d", static_cast<int64_t>(i % 300), 7);
    BSS1_PrintFormat(stream, "\n");
    return 0;
}

void register_commands() {
    static bool done = false;
    if (done) return;
    done = true;
    uint32_t m = 0;
    CRF1_Register(&m, nullptr, nullptr, "ftest", 0, "Fuzz test", 0);
    CRF1_Subcommand(m, echo, nullptr, "echo", 0, "Echo", 0);
    CRF1_Subcommand(m, all, nullptr, "all", 0, "All at once", 0);
    CRF1_Subcommand(m, long_output, nullptr, "long", 0, nullptr, 0);
    CRF1_Register(nullptr, echo, nullptr, "fecho", 0, nullptr, 0);
}

// Fetches everything waiting in pieces of `piece` bytes; returns the bytes.
uint64_t fetch_all(uint32_t console, uint64_t piece, uint64_t *longest_line) {
    static char buffer[4096];
    uint64_t total = 0, line = 0;
    uint64_t n = 0;
    uint32_t rc;
    while ((rc = CRF1_Fetch(console, buffer, piece, &n)) == CRF1_Success) {
        check(n >= 1 && n <= piece);
        for (uint64_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                if (line > *longest_line) *longest_line = line;
                line = 0;
            } else {
                ++line;
            }
        }
        total += n;
    }
    check(rc == CRF1_NothingWaiting && n == 0);
    check(line == 0); // the last byte fetched ends a line
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    register_commands();
    if (size == 0) return 0;
    const uint64_t piece = 1 + data[0] % 200;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;

    uint32_t console = 0;
    check(CRF1_New(&console, nullptr) == CRF1_Success);
    uint64_t waiting = 0, fetched = 0, longest = 0;
    size_t start = 0, lines = 0;
    while (start <= length && lines < 64) {
        const char *end = static_cast<const char *>(std::memchr(text + start, '\n', length - start));
        const size_t stop = end != nullptr ? static_cast<size_t>(end - text) : length;
        uint64_t now = 0;
        CRF1_Execute(console, text + start, stop - start, &now);
        check(now >= waiting - fetched);
        waiting = now + fetched;
        // Every other line's output stays queued while the next runs.
        if (lines % 2 == 1) fetched += fetch_all(console, piece, &longest);
        ++lines;
        start = stop + 1;
    }
    fetched += fetch_all(console, piece, &longest);
    check(fetched == waiting);
    check(longest <= 127);
    check(CRF1_Delete(console) == CRF1_Success);
    check(CRF1_Delete(console) == CRF1_BadConsole);
    return 0;
}
