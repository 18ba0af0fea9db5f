// SPDX-License-Identifier: Apache-2.0
// Reading what the service log wrote: lines, and the headers of records.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace wxr_test {

// Splits text into lines, without their line ends.
inline std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The first line of a record: "(" time "." sequence "-" thread ":" and the
// rest, which the caller compares exactly.
inline const std::regex &first_header() {
    static const std::regex r(R"(^\(([0-9A-F]{8,})\.([0-9A-F]{4,})-([0-9A-F]+):(.*)$)");
    return r;
}
// A further line: "+" time "." sequence " " and the rest.
inline const std::regex &further_header() {
    static const std::regex r(R"(^\+([0-9A-F]{8,})\.([0-9A-F]{4,}) (.*)$)");
    return r;
}

// The part of a first line after the thread number, or "" when the line is
// not one.
inline std::string after_header(const std::string &line) {
    std::smatch m;
    return std::regex_match(line, m, first_header()) ? m[4].str() : std::string();
}

// "unit function text" for each record's first line among `lines`, the
// header and the line number left out.
inline std::vector<std::string> messages(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const std::string &line : lines) {
        const std::string rest = after_header(line);
        const size_t comma = rest.find(',');
        const size_t quote = rest.find('"');
        const size_t end = rest.find("\") ");
        if (comma == std::string::npos || quote == std::string::npos || end == std::string::npos)
            continue;
        out.push_back(rest.substr(0, comma) + " " + rest.substr(quote + 1, end - quote - 1) + " " +
                      rest.substr(end + 3));
    }
    return out;
}

} // namespace wxr_test
