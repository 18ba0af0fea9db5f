// SPDX-License-Identifier: Apache-2.0
// Parameter files: the input is written to a temporary file and read back
// logical line by logical line. Every line, its length, its terminator and
// its physical line number must agree with a plain model of the rules below,
// the end must stay the end, and the handle must have counted every
// physical line.
#include "prm1.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Line {
    std::string text;
    uint64_t number;
};

bool is_space(char c) {
    return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0';
}

bool blank(const std::string &s) {
    for (char c : s)
        if (!is_space(c)) return false;
    return true;
}

// The rules, one physical line at a time: a line end and the white space
// before it go; an odd run of backslashes at the end joins the next line
// (less one backslash); what is left, if anything, is a logical line,
// numbered by the first physical line that left some text. The last line
// without a line end is kept as it is, unless blank.
std::vector<Line> model(std::string_view in, uint64_t &physical) {
    std::vector<Line> lines;
    std::string text;
    uint64_t number = 0;
    physical = 0;
    while (!in.empty()) {
        ++physical;
        const size_t end = in.find('\n');
        if (end == std::string_view::npos) {
            text.append(in);
            in = {};
            break;
        }
        text.append(in.substr(0, end));
        in.remove_prefix(end + 1);
        while (!text.empty() && is_space(text.back()))
            text.pop_back();
        if (!text.empty() && number == 0) number = physical;
        size_t run = 0;
        while (run < text.size() && text[text.size() - 1 - run] == '\\')
            ++run;
        if (run % 2 == 1) {
            text.pop_back();
            continue;
        }
        if (!text.empty()) lines.push_back({text, number});
        text.clear();
        number = 0;
    }
    if (!blank(text)) lines.push_back({text, number == 0 ? physical : number});
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/wxr-fuzz-prm-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return 0;
    const bool written = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    PRM1_handle_t *h = nullptr;
    const uint32_t opened = written ? PRM1_OpenFile(&h, path.c_str()) : PRM1_CannotOpen;
    unlink(path.c_str());
    if (opened != PRM1_Success) return 0;

    uint64_t physical = 0;
    const std::vector<Line> expected =
        model(std::string_view(reinterpret_cast<const char *>(data), size), physical);
    char *text;
    uint64_t length, number;
    for (const Line &e : expected) {
        if (PRM1_ReadFile(h, &text, &length, &number) != PRM1_Success) std::abort();
        if (length != e.text.size() || std::memcmp(text, e.text.data(), length) != 0) std::abort();
        if (text[length] != '\0' || number != e.number) std::abort();
        if (h->buffer_size <= length) std::abort();
    }
    for (int i = 0; i < 2; ++i) {
        if (PRM1_ReadFile(h, &text, &length, &number) != PRM1_EndOfFile) std::abort();
        if (length != 0 || number != 0 || text[0] != '\0') std::abort();
    }
    if (h->line_count != physical) std::abort();
    if (PRM1_CloseFile(h) != PRM1_Success) std::abort();
    return 0;
}
