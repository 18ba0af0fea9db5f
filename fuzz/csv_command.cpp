// SPDX-License-Identifier: Apache-2.0
// Runs fuzzer-made csv1 command lines: loads, links and unloads of names that
// do not exist and of odd paths, against one module announced by the program
// ("fmod", whose entries "count" and "" count their calls and "none" has no
// address). The module prefix and suffix are chosen so that no file can ever
// be found: every load of a file fails.
//
// Checks after each input: the module ring holds fmod alone, ready: nothing
// that failed to load is left; and, unless some output line was too long for
// one console line, a load or a link succeeds only for "fmod", every
// successful link of a counting entry called it once and nothing else did,
// and every output line is one the command writes.
//
// The input is lines separated by line feeds, each run as "csv1 " + line,
// with any form feed or carriage return made a blank: the format engine ends
// or folds an output line there, and a name could then forge a line of the
// command's own.
#include "crf1.h"
#include "csv/internal.h"
#include "csv1.h"
#include "runtime/internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool ok, std::string_view what) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

uint64_t calls = 0;

void count() {
    ++calls;
}

uint32_t console = 0;
constexpr size_t segment = 127;

void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    static const CSV1_entry_t entries[] = {
        {"count", reinterpret_cast<void *>(count)},
        {"", reinterpret_cast<void *>(count)},
        {"none", nullptr},
    };
    static const CSV1_module_t module = {{nullptr, nullptr}, "fmod", entries, 3};
    check(CSV1_Identify(&module) == STC1_Success, "identify");
    check(CRF1_New(&console, nullptr) == CRF1_Success, "console");
}

bool starts(std::string_view line, std::string_view head) {
    return line.substr(0, head.size()) == head;
}

// The output lines the csv1 command and the argument parser write; a hex dump
// line of dumpcvt starts with its offset.
// Whether the line ends in "0x" and eight hex digits after `head`.
bool ends_in_status(std::string_view line, std::string_view head) {
    const size_t digits = 8;
    if (line.size() < head.size() + 2 + digits) return false;
    const std::string_view tail = line.substr(line.size() - head.size() - 2 - digits);
    if (tail.substr(0, head.size() + 2) != std::string(head) + "0x") return false;
    for (const char c : tail.substr(head.size() + 2))
        if (std::strchr("0123456789ABCDEF", c) == nullptr) return false;
    return true;
}

bool known(std::string_view line, uint64_t *linked) {
    // A name may hold any text but a line end, so a message is told by its
    // start and its end.
    if (starts(line, "Load ") || starts(line, "Unload(") || starts(line, "Entry "))
        return ends_in_status(line, " failed, status ") ||
               (starts(line, "Load fmod successful") &&
                ends_in_status(line, "Load fmod successful, module handle is "));
    if (starts(line, "Link ")) {
        // Only an announced entry of fmod can be linked.
        if (starts(line, "Link fmod.count successful, service at ") ||
            starts(line, "Link fmod. successful, service at ")) {
            ++*linked;
            return true;
        }
        return line == "Link fmod.none successful, service at NULL";
    }
    if (starts(line, "Unload ")) return line == "Unload fmod successful";
    // The status listing, and dumpcvt's hex dump lines (indented).
    if (starts(line, "Module ") || starts(line, "    ")) return true;
    // The parser's messages, and the registry's: usage, unknown subcommands,
    // scanner failures.
    for (const std::string_view head :
         {"usage: ", "   or: ", "subcommand ", "Status code ", "LEX1_", "Unspecified error"})
        if (starts(line, head)) return true;
    return line.empty() || line.find(" argument ") != std::string_view::npos ||
           starts(line, "Argument list not allowed") ||
           line.find(": Load ") != std::string_view::npos ||
           line.find(": Unload ") != std::string_view::npos ||
           line.find(": Display ") != std::string_view::npos;
}

// Only the announced module is on the ring, and ready.
void check_ring() {
    WXRCS_cvt_t *cvt = WXRCS_Locate("fuzz", __LINE__);
    WXRSS_LockGuard guard(cvt->lock);
    int blocks = 0;
    WXRSS_RingForEach<WXRCS_mcb_t>(&cvt->modules, [&](WXRCS_mcb_t *mcb) {
        ++blocks;
        check(std::strcmp(mcb->name, "fmod") == 0 && mcb->state == WXRCS_state_t::ready &&
                  mcb->library == nullptr,
              mcb->name);
    });
    check(blocks == 1, "one block");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("CSV1_PATH", "/nonexistent-wxrfuzz/a: /nonexistent-wxrfuzz/b/", 1);
    setenv("CSV1_MODULEPREFIX", "wxrfuzz-", 1);
    setenv("CSV1_MODULESUFFIX", ".none", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    set_up();
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const uint64_t before = calls;
    uint64_t linked = 0;
    bool folded = false;
    size_t start = 0;
    for (int lines = 0; start <= input.size() && lines < 32; ++lines) {
        size_t stop = input.find('\n', start);
        if (stop == std::string_view::npos) stop = input.size();
        std::string line = "csv1 " + std::string(input.substr(start, stop - start));
        for (char &c : line)
            if (c == '\f' || c == '\r') c = ' ';
        CRF1_Execute(console, line.data(), line.size(), nullptr);
        std::string output;
        char buffer[512];
        uint64_t n = 0;
        while (CRF1_Fetch(console, buffer, sizeof buffer, &n) == CRF1_Success)
            output.append(buffer, n);
        // A console hands out a line longer than a segment (127 bytes) as
        // several; the lines of such output are not checked.
        std::vector<std::string_view> texts;
        for (size_t at = 0; at < output.size();) {
            size_t end = output.find('\n', at);
            check(end != std::string::npos, "a line end");
            texts.push_back(std::string_view(output).substr(at, end - at));
            folded = folded || end - at >= segment;
            at = end + 1;
        }
        if (!folded)
            for (const std::string_view text : texts)
                check(known(text, &linked), text);
        start = stop + 1;
    }
    check(folded || calls - before == linked, "calls");
    check_ring();
    return 0;
}
