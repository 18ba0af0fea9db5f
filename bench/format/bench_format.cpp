// SPDX-License-Identifier: Apache-2.0
// The format engine against snprintf into a buffer and fmt::format_to into a
// memory buffer: a trace-like line, an integer-only line, and a 4 KiB literal
// against memcpy of it. The engine's stream hands its segments to a writer
// that discards them.
#include <benchmark/benchmark.h>

#include "bss1.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Times the same formatting work done by the engine and by its peers on equal inputs, so that the
// rates compare directly. The engine's benchmarks open a Stream ahead of the timed loop and print
// through it; this writer only keeps the compiler from dropping its arguments and reports success,
// so no output cost is counted. The peers write into memory that each iteration overwrites from
// the start. The two literals are built on first use and shared by the engine and memcpy.
uint32_t discard(void *, uint8_t *segments, uint64_t count) {
    benchmark::DoNotOptimize(segments);
    benchmark::DoNotOptimize(count);
    return STC1_Success;
}

// Ties the stream to a scope: declared ahead of the timed loop, it is opened and ended outside the
// measured time.
struct Stream {
    Stream() { BSS1_NewFormat(&stream, nullptr, discard, 0, 0); }
    ~Stream() { BSS1_EndFormat(stream); }
    BSS1_format_t *stream = nullptr;
};

constexpr double load = 12.345;
constexpr const char *task = "collector";

// The counter changes the digits on each pass, and the unsigned product wraps modulo 2^32. The
// first pass prints "task collector processed 1 items mask 9E3779B1 load 12.345"; the second has
// mask 3C6EF362. The two peers below must keep the same arguments and an equivalent format.
void BM_TraceLine_wxr(benchmark::State &state) {
    Stream s;
    uint32_t i = 0;
    for (auto _ : state) {
        ++i;
        BSS1_PrintFormat(s.stream, "task %s processed %d items mask %08X load %.3f\n", task,
                         static_cast<int32_t>(i), i * 2654435761u, load);
    }
}

void BM_TraceLine_snprintf(benchmark::State &state) {
    char buffer[256];
    uint32_t i = 0;
    for (auto _ : state) {
        ++i;
        std::snprintf(buffer, sizeof buffer, "task %s processed %d items mask %08X load %.3f\n",
                      task, static_cast<int32_t>(i), i * 2654435761u, load);
        benchmark::DoNotOptimize(buffer);
    }
}

void BM_TraceLine_fmt(benchmark::State &state) {
    fmt::memory_buffer buffer;
    uint32_t i = 0;
    for (auto _ : state) {
        ++i;
        // Clearing keeps the capacity, so the buffer is reused and not allocated again for each
        // line.
        buffer.clear();
        fmt::format_to(std::back_inserter(buffer),
                       "task {} processed {} items mask {:08X} load {:.3f}\n", task,
                       static_cast<int32_t>(i), i * 2654435761u, load);
        benchmark::DoNotOptimize(buffer.data());
    }
}

// With i = 3 the line is "3 21 -3 3000009 3". The cast to int64_t comes before the multiplication,
// as the product no longer fits 32 signed bits from i = 2148 on.
void BM_IntegerLine_wxr(benchmark::State &state) {
    Stream s;
    uint32_t i = 0;
    for (auto _ : state) {
        ++i;
        BSS1_PrintFormat(s.stream, "%d %u %d %ld %x\n", static_cast<int32_t>(i), i * 7u,
                         -static_cast<int32_t>(i), static_cast<int64_t>(i) * 1000003, i);
    }
}

void BM_IntegerLine_snprintf(benchmark::State &state) {
    char buffer[256];
    uint32_t i = 0;
    for (auto _ : state) {
        ++i;
        std::snprintf(buffer, sizeof buffer, "%d %u %d %ld %x\n", static_cast<int32_t>(i), i * 7u,
                      -static_cast<int32_t>(i), static_cast<int64_t>(i) * 1000003, i);
        benchmark::DoNotOptimize(buffer);
    }
}

void BM_IntegerLine_fmt(benchmark::State &state) {
    fmt::memory_buffer buffer;
    uint32_t i = 0;
    for (auto _ : state) {
        ++i;
        buffer.clear();
        fmt::format_to(std::back_inserter(buffer), "{} {} {} {} {:x}\n", static_cast<int32_t>(i),
                       i * 7u, -static_cast<int32_t>(i), static_cast<int64_t>(i) * 1000003, i);
        benchmark::DoNotOptimize(buffer.data());
    }
}

const std::string &literal() {
    static const std::string text = [] {
        std::string t;
        // The sentence has 44 characters, so 93 copies make 4092 and the loop stops after 94, at
        // 4136; the resize then cuts the text to 4096. It holds no percent sign, which lets it
        // serve as a format string without arguments.
        while (t.size() < 4096)
            t += "the quick brown fox jumps over the lazy dog ";
        t.resize(4096);
        return t;
    }();
    return text;
}

// The same 4 KiB with a line end every 80 bytes.
const std::string &literal_lines() {
    static const std::string text = [] {
        std::string t = literal();
        // Characters are replaced, not inserted, so the size stays 4096. The indexes run 79, 159
        // and so on to 4079: 51 line ends, with 16 characters after the last.
        for (size_t i = 79; i < t.size(); i += 80)
            t[i] = '\n';
        return t;
    }();
    return text;
}

void BM_Literal4K_wxr(benchmark::State &state) {
    Stream s;
    const char *text = (state.range(0) != 0 ? literal_lines() : literal()).c_str();
    for (auto _ : state)
        BSS1_PrintFormat(s.stream, text);
    state.SetBytesProcessed(state.iterations() * 4096);
}

void BM_Literal4K_memcpy(benchmark::State &state) {
    static char target[4096];
    const char *text = (state.range(0) != 0 ? literal_lines() : literal()).c_str();
    for (auto _ : state) {
        std::memcpy(target, text, 4096);
        benchmark::DoNotOptimize(target);
        // Makes the copied bytes count as read, so the compiler cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}

} // namespace

BENCHMARK(BM_TraceLine_wxr)->Name("BM_TraceLine/wxr");
BENCHMARK(BM_TraceLine_snprintf)->Name("BM_TraceLine/snprintf");
BENCHMARK(BM_TraceLine_fmt)->Name("BM_TraceLine/fmt");
BENCHMARK(BM_IntegerLine_wxr)->Name("BM_IntegerLine/wxr");
BENCHMARK(BM_IntegerLine_snprintf)->Name("BM_IntegerLine/snprintf");
BENCHMARK(BM_IntegerLine_fmt)->Name("BM_IntegerLine/fmt");
// Argument 0: no line ends; 1: a line end every 80 bytes.
BENCHMARK(BM_Literal4K_wxr)->Name("BM_Literal4K/wxr/line_ends")->Arg(0)->Arg(1);
BENCHMARK(BM_Literal4K_memcpy)->Name("BM_Literal4K/memcpy/line_ends")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
