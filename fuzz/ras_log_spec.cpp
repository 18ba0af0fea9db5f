// SPDX-License-Identifier: Apache-2.0
// Parses fuzzer-made log settings (the value of WXR_RAS1_LOG) and
// makes the names they ask for, without opening anything. Checks that a
// failure is always said in a line ending with a line end, that a success
// asks for 1 to 16 names (a pattern numbered at most 16 times, numbers as
// wide as the count was written) within the limits of every keyword, that a
// name's parts put together give the name, that every name made from a
// pattern has the pattern's parts with a number for its stem, and that the
// set would recognise each of its own names.
#include "ras1.h"
#include "ras/internal.h"
#include "lex1.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool ok, int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}

struct Sink {
    std::string text;
};

uint32_t collect(void *argument, uint8_t *segments, uint64_t count) {
    auto *sink = static_cast<Sink *>(argument);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t n = segments[0] & 0x7f;
        sink->text.append(reinterpret_cast<char *>(segments + 1), n);
        if ((segments[0] & 0x80) == 0) sink->text += '\n';
        segments += 1 + n;
    }
    return STC1_Success;
}

void check_parts(std::string_view name) {
    const WXRRA_name_parts_t p = WXRRA_SplitFilename(name);
    check(p.part[WXRRA_RESERVED].empty());
    std::string joined;
    for (std::string_view part : p.part)
        joined += part;
    check(joined == name);
    check(p.part[WXRRA_EXTENSION].empty() || p.part[WXRRA_EXTENSION][0] == '.');
    check(p.part[WXRRA_PREFIX].empty() || p.part[WXRRA_PREFIX].back() == '-');
    check(p.part[WXRRA_DIRECTORY].empty() || p.part[WXRRA_DIRECTORY].back() == '/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    WXRRA_Resolve("fuzz", __LINE__);
    Sink sink;
    BSS1_format_t *stream = nullptr;
    BSS1_NewFormat(&stream, &sink, collect, 0, 0);
    WXRRA_log_spec_t spec;
    LEX1_list_t *tree = nullptr;
    const uint32_t status =
        WXRRA_ParseLog(stream, reinterpret_cast<const char *>(data), size, &spec, &tree);
    BSS1_EndFormat(stream);

    if (status != STC1_Success) {
        check(status == STC1_SystemError);
        check(sink.text.find("WXR_RAS1_LOG; ") != std::string::npos);
        check(sink.text.back() == '\n');
        if (tree != nullptr) LEX1_FreeArgList(tree);
        return 0;
    }
    check(spec.name_count >= 1 && spec.name_count <= WXRRA_LOG_NAMES);
    check(!spec.has_limit || spec.limit < (uint64_t{1} << 44));
    check(!spec.has_count || (spec.count >= 1 && spec.count <= WXRRA_LOG_NAMES && spec.width >= 1));
    check(spec.count_limited == (sink.text.find("COUNT limited") != std::string::npos));
    check(spec.count_limited || sink.text.empty());
    for (uint32_t i = 0; i < spec.name_count; ++i) {
        check(spec.names[i].size() <= size);
        check_parts(spec.names[i]);
    }

    // The names the set would take, made as the apply step makes them. A
    // set made from a pattern knows its names by the pattern alone.
    WXRRA_cvt_t set{};
    std::string names[WXRRA_LOG_NAMES];
    std::string pattern;
    uint32_t count = spec.name_count;
    if (spec.has_count && spec.name_count == 1) {
        pattern = std::string(spec.names[0]);
        const WXRRA_name_parts_t from = WXRRA_SplitFilename(pattern);
        count = spec.count;
        for (uint32_t i = 0; i < count; ++i) {
            std::string number = std::to_string(i + 1);
            check(number.size() <= spec.width);
            number.insert(0, spec.width - number.size(), '0');
            std::string made(pattern.size() + spec.width + 1, '\0');
            check(WXRRA_MakeFilename(made.data(), made.size(), pattern.data(), pattern.size(),
                                     number.data(), number.size()) == 0);
            made.resize(std::strlen(made.c_str()));
            check(made == std::string(from.part[WXRRA_DIRECTORY]) +
                              std::string(from.part[WXRRA_PREFIX]) + number +
                              std::string(from.part[WXRRA_EXTENSION]));
            names[i] = made;
        }
        set.pattern = pattern.data();
    } else {
        for (uint32_t i = 0; i < count; ++i)
            names[i] = std::string(spec.names[i]);
        for (uint32_t i = 0; i < count; ++i)
            set.log_names[i] = names[i].data();
        set.name_count = count;
    }
    for (uint32_t i = 0; i < count; ++i)
        check(WXRRA_InFileSet(&set, names[i]));
    LEX1_FreeArgList(tree);
    return 0;
}
