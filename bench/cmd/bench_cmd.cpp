// SPDX-License-Identifier: Apache-2.0
// Command lines per second through the scanner, the argument tree and the
// keyword parse, for a typical trace setting.
#include <benchmark/benchmark.h>

#include "bss1.h"
#include "lex1.h"

#include <cstring>
#include <string>

namespace {

const char setting[] = "ERROR (unit=wxrss FLOW) (entry=CSV1_ level=1.1 ALL)";
constexpr uint64_t setting_length = sizeof setting - 1;
const char *const names[] = {"unit", "entry", "comp", "level"};

uint32_t discard(void *, uint8_t *, uint64_t) {
    return 0;
}

void BM_Scan(benchmark::State &state) {
    for (auto _ : state) {
        LEX1_handle_t h;
        LEX1_New(&h, 2, nullptr, nullptr);
        LEX1_String(h, setting, setting_length);
        const LEX1_token_t *t[3];
        uint32_t n = 0, tokens = 0;
        while (LEX1_Token(h, t, 3, &n) == LEX1_Success)
            ++tokens;
        benchmark::DoNotOptimize(tokens);
        LEX1_Delete(&h);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Scan)->Name("BM_Scan/wxr");

void BM_ArgList(benchmark::State &state) {
    for (auto _ : state) {
        LEX1_handle_t h;
        LEX1_New(&h, 2, nullptr, nullptr);
        LEX1_String(h, setting, setting_length);
        LEX1_list_t *root = nullptr;
        LEX1_ArgList(h, &root);
        benchmark::DoNotOptimize(root);
        LEX1_FreeArgList(root);
        LEX1_Delete(&h);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArgList)->Name("BM_ArgList/wxr");

// A line of many arguments: the cost of one argument must not grow with the
// number of storage chunks the tree already holds.
void BM_ArgList_many(benchmark::State &state) {
    const auto arguments = static_cast<size_t>(state.range(0));
    std::string line;
    line.reserve(arguments * 8);
    for (size_t i = 0; i < arguments; ++i)
        line += "a" + std::to_string(i % 100000) + " ";
    for (auto _ : state) {
        LEX1_handle_t h;
        LEX1_New(&h, 2, nullptr, nullptr);
        LEX1_String(h, line.data(), line.size());
        LEX1_list_t *root = nullptr;
        LEX1_ArgList(h, &root);
        benchmark::DoNotOptimize(root);
        LEX1_FreeArgList(root);
        LEX1_Delete(&h);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(arguments));
}
BENCHMARK(BM_ArgList_many)
    ->Name("BM_ArgList/arguments")
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->Arg(1 << 21)
    ->Unit(benchmark::kMillisecond);

// The whole road of a setting: scan, build, then walk it the way a setting is
// applied, one argument per parse at the top level and each group at once.
void BM_CommandLine(benchmark::State &state) {
    BSS1_format_t *stream = nullptr;
    BSS1_NewFormat(&stream, nullptr, discard, 256, 0);
    uint64_t taken = 0;
    for (auto _ : state) {
        LEX1_handle_t h;
        LEX1_New(&h, 2, nullptr, nullptr);
        LEX1_String(h, setting, setting_length);
        LEX1_list_t *root = nullptr;
        LEX1_ArgList(h, &root);
        LEX1_Delete(&h);
        for (;;) {
            LEX1_arg_t *pos[1];
            uint32_t npos = 1;
            if (LEX1_Parse(stream, root, LEX1_PARSE_LISTS, 0, &npos, pos, 0, nullptr, nullptr,
                           nullptr) != 0 ||
                npos == 0)
                break;
            ++taken;
            if (pos[0]->type != LEX1_ARG_LIST) continue;
            LEX1_arg_t *words[8], *keywords[4];
            uint32_t nwords = 8, nkw = 4;
            if (LEX1_Parse(stream, pos[0]->data.list, LEX1_PARSE_ALL, 0, &nwords, words, 0, &nkw,
                           keywords, names) == 0)
                taken += nwords + nkw;
        }
        LEX1_FreeArgList(root);
    }
    benchmark::DoNotOptimize(taken);
    BSS1_EndFormat(stream);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommandLine)->Name("BM_CommandLine/wxr");

} // namespace

BENCHMARK_MAIN();
