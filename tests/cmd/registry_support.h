// SPDX-License-Identifier: Apache-2.0
// What the command registry's tests share: a console that runs a line and
// returns its output, and the test commands, registered once per process.
//
//   rtest   subcommands (newest first in the usage text):
//             echo [words...]   "echo: words\n"
//             one WORD          exactly one positional argument
//             fail              returns 42
//             lines TAG N       N lines "TAG i"
//             count             how many lines ran it so far
//             context           the handler context
//             quiet             no description: not in the usage text
//             nul               output holding a NUL byte (no description)
//   rhandler  one handler for the whole command: "rhandler: args\n", 99
//   rtea, rteapot  the same handler, without descriptions
#pragma once

#include "console.h"
#include "crf1.h"
#include "lex1.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace crf_test {

using Console = wxr_test::Console;

inline std::atomic<int> count_runs{0};
inline int manager_context = 0;

// Every argument of `list` as the scanner saw it, blank-separated.
inline std::string words(const LEX1_list_t *list) {
    std::string out;
    for (const LEX1_arg_t *a = list->first; a != nullptr; a = a->next) {
        if (!out.empty()) out += ' ';
        if (a->type == LEX1_ARG_LIST)
            out += "(" + words(a->data.list) + ")";
        else
            out.append(a->data.text, a->length);
    }
    return out;
}

inline uint32_t echo(LEX1_list_t *args, BSS1_format_t *stream, CRF1_context_t *) {
    BSS1_PrintFormat(stream, "echo: %s\n", words(args).c_str());
    return 0;
}

inline uint32_t one(LEX1_list_t *args, BSS1_format_t *stream, CRF1_context_t *) {
    LEX1_arg_t *arg[1];
    uint32_t positional = 1, keywords = 0;
    const uint32_t rc = LEX1_Parse(stream, args, LEX1_PARSE_ALL, 1, &positional, arg, 0, &keywords,
                                   nullptr, nullptr);
    if (rc == 0) BSS1_PrintFormat(stream, "one: %s\n", arg[0]->data.text);
    return rc;
}

inline uint32_t fail(LEX1_list_t *, BSS1_format_t *, CRF1_context_t *) {
    return 42;
}

inline uint32_t lines(LEX1_list_t *args, BSS1_format_t *stream, CRF1_context_t *) {
    if (args->count != 2) return 1;
    const char *tag = args->first->data.text;
    const int n = std::atoi(args->first->next->data.text);
    for (int i = 0; i < n; ++i)
        BSS1_PrintFormat(stream, "%s %d\n", tag, i);
    return 0;
}

inline uint32_t count(LEX1_list_t *, BSS1_format_t *stream, CRF1_context_t *) {
    BSS1_PrintFormat(stream, "count: %d\n", ++count_runs);
    return 0;
}

// Output with a NUL byte and a 0xFF byte in it.
inline uint32_t nul(LEX1_list_t *, BSS1_format_t *stream, CRF1_context_t *) {
    BSS1_PrintFormat(stream, "a%c%cb\n", 0, 0xFF);
    return 0;
}

inline uint32_t context(LEX1_list_t *, BSS1_format_t *stream, CRF1_context_t *c) {
    BSS1_PrintFormat(stream, "size=%u manager=%d subcommand=%s console=%08X\n", c->size,
                     c->manager_context == &manager_context,
                     static_cast<const char *>(c->subcommand_context), c->console);
    return 0;
}

inline uint32_t whole(LEX1_list_t *args, BSS1_format_t *stream, CRF1_context_t *c) {
    BSS1_PrintFormat(stream, "rhandler: %s subcommand=%p\n", words(args).c_str(),
                     c->subcommand_context);
    return 99;
}

inline uint32_t rtest_handle = 0;

// Registers the test commands once per process; returns rtest's handle.
inline uint32_t Commands() {
    static const bool done = [] {
        CRF1_Register(&rtest_handle, nullptr, &manager_context, "rtest", 0, "Registry tests", 0);
        CRF1_Subcommand(rtest_handle, echo, nullptr, "echo", 0, "Echo the arguments", 0);
        CRF1_Subcommand(rtest_handle, one, nullptr, "one", 0, "Take one argument", 0);
        CRF1_Subcommand(rtest_handle, fail, nullptr, "fail", 0, "Return 42", 0);
        CRF1_Subcommand(rtest_handle, lines, nullptr, "lines", 0, "Print lines", 0);
        CRF1_Subcommand(rtest_handle, count, nullptr, "count", 0, "Count the runs", 0);
        CRF1_Subcommand(rtest_handle, context, const_cast<char *>("ctx"), "context", 0,
                        "Show the context", 0);
        CRF1_Subcommand(rtest_handle, echo, nullptr, "quiet", 0, nullptr, 0);
        CRF1_Subcommand(rtest_handle, nul, nullptr, "nul", 0, nullptr, 0);
        CRF1_Register(nullptr, whole, &manager_context, "rhandler", 0, "One handler", 0);
        // Names that others abbreviate, not listed by "?".
        CRF1_Register(nullptr, whole, nullptr, "rtea", 0, nullptr, 0);
        CRF1_Register(nullptr, whole, nullptr, "rteapot", 0, nullptr, 0);
        return true;
    }();
    (void)done;
    return rtest_handle;
}

} // namespace crf_test
