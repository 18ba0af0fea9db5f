// SPDX-License-Identifier: Apache-2.0
// What the format tests share: expanding a format into a string through a
// text function, and a segment writer that records what it is given.
#pragma once

#include "bss1.h"
#include "format/internal.h"

#include <cstdarg>
#include <ostream>
#include <string>
#include <vector>

namespace format_test {

struct TextCalls {
    std::vector<std::string> calls; // one per call; "<end>" for (NULL, 0)
    std::string text;               // every text concatenated
};

inline uint32_t collect_text(void *argument, const char *text, uint64_t length) {
    auto *calls = static_cast<TextCalls *>(argument);
    if (text == nullptr) {
        calls->calls.push_back(length == 0 ? "<end>" : "<bad end>");
        return STC1_Success;
    }
    calls->calls.emplace_back(text, length);
    calls->text.append(text, length);
    return STC1_Success;
}

// The text BSS1_Format gives a text function, its last newline removed.
inline std::string F(const char *format, ...) {
    TextCalls calls;
    va_list arguments;
    va_start(arguments, format);
    BSS1_Format(&calls, collect_text, format, arguments);
    va_end(arguments);
    std::string text = calls.text;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

struct Segment {
    uint8_t length;
    bool continues;
    std::string data; // the data bytes, indent included
    bool operator==(const Segment &) const = default;
};

inline void PrintTo(const Segment &s, std::ostream *out) {
    *out << "{" << int(s.length) << (s.continues ? ", continues, \"" : ", \"");
    for (char c : s.data)
        *out << (c == '\r' ? std::string("\\r") : std::string(1, c));
    *out << "\"}";
}

struct Recorder {
    std::vector<std::vector<Segment>> calls; // one per writer call with segments
    int end_calls = 0;
    uint32_t end_status = STC1_Success;
    std::vector<Segment> all() const {
        std::vector<Segment> out;
        for (const auto &c : calls)
            out.insert(out.end(), c.begin(), c.end());
        return out;
    }
};

inline uint32_t record_segments(void *argument, uint8_t *segments, uint64_t count) {
    auto *r = static_cast<Recorder *>(argument);
    if (segments == nullptr) {
        ++r->end_calls;
        return r->end_status;
    }
    std::vector<Segment> call;
    uint8_t *p = segments;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t length = *p & WXRSS_SEGMENT_LENGTH;
        call.push_back({length, (*p & WXRSS_SEGMENT_CONTINUES) != 0,
                        std::string(reinterpret_cast<char *>(p) + 1, length)});
        p += length + 1;
    }
    // The end marker follows the last segment.
    if (*p != 0) call.push_back({0xff, false, "<no end marker>"});
    r->calls.push_back(call);
    return STC1_Success;
}

} // namespace format_test
