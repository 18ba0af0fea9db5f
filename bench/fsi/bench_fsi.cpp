// SPDX-License-Identifier: Apache-2.0
// Reading a parameter file of 100 MB, logical line by logical line, against a
// getline loop over the same file (which only splits it at line ends); and a
// file of one 10 MB line, which shows what the buffer growth costs.
#include <benchmark/benchmark.h>

#include "prm1.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes two temporary files and times how fast each is read through PRM1 and through getline.
// main creates the files before it registers anything, passes the benchmarks pointers to these two
// strings, and unlinks the files after the run, so the strings must stay unchanged while
// benchmarks run. Each iteration opens, reads and closes its file, so those costs are part of the
// result.
std::string parameter_file; // 100 MB of typical settings
std::string long_line_file; // one line of 10 MB

// Settings of 20 to 90 bytes, with a blank line, trailing blanks and a
// continued line now and then, as a hand-kept file has them.
void write_parameter_file(FILE *f, uint64_t size) {
    // Lines are written whole, so the file can pass the wanted size by less than one entry.
    uint64_t written = 0;
    uint32_t seed = 12345;
    for (uint64_t n = 0; written < size; ++n) {
        seed = seed * 1103515245u + 12345u;
        char line[160];
        int length;
        // Tested first, so n = 0 gives a blank line and so does n = 851, a multiple of both 23 and
        // 37.
        if (n % 23 == 0) {
            length = std::snprintf(line, sizeof line, "\n");
        } else if (n % 37 == 0) {
            length = std::snprintf(line, sizeof line,
                                   "SEARCH_PATH_%llu=/opt/agent/lib:\\\n    /usr/lib\n",
                                   static_cast<unsigned long long>(n));
        } else {
            // Gives a precision of 8 to 71 characters. The text has only 68, so larger values
            // print all of it. With up to three trailing blanks the line stays well within the 160
            // bytes.
            const int value = 8 + static_cast<int>((seed >> 16) % 64);
            length = std::snprintf(
                line, sizeof line, "AGENT_SETTING_%06llu=%.*s%s\n",
                static_cast<unsigned long long>(n), value,
                "value-of-the-setting-with-some-words-in-it-and-a-path-/var/log/agent",
                n % 7 == 0 ? "   " : "");
        }
        std::fwrite(line, 1, static_cast<size_t>(length), f);
        written += static_cast<uint64_t>(length);
    }
}

// mkstemp fills in the path in place and creates the file, and the stream takes over the
// descriptor, so fclose closes both. The file stays on disk until main unlinks it.
std::string make_file(void (*fill)(FILE *)) {
    char path[] = "/tmp/wxr-bench-prm-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) std::abort();
    FILE *f = fdopen(fd, "w");
    fill(f);
    std::fclose(f);
    return path;
}

// Sums the lengths that PRM1_ReadFile hands out, so the throughput is in delivered bytes and not
// in file size. Any result other than PRM1_Success ends the reading.
void BM_ReadParameterFile_wxr(benchmark::State &state, const std::string *path) {
    uint64_t bytes = 0;
    for (auto _ : state) {
        PRM1_handle_t *h;
        if (PRM1_OpenFile(&h, path->c_str()) != PRM1_Success) {
            state.SkipWithError("cannot open");
            return;
        }
        char *text;
        uint64_t length, line, total = 0;
        while (PRM1_ReadFile(h, &text, &length, &line) == PRM1_Success)
            total += length;
        benchmark::DoNotOptimize(total);
        PRM1_CloseFile(h);
        bytes += total;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_ReadParameterFile_getline(benchmark::State &state, const std::string *path) {
    uint64_t bytes = 0;
    for (auto _ : state) {
        FILE *f = std::fopen(path->c_str(), "r");
        if (f == nullptr) {
            state.SkipWithError("cannot open");
            return;
        }
        // Starting from null and zero makes getline allocate the buffer itself. It is freed at the
        // end of each iteration, so the growth for the 10 MB line is paid every time. The lengths
        // summed here include the line end.
        char *text = nullptr;
        size_t size = 0;
        ssize_t length;
        uint64_t total = 0;
        while ((length = getline(&text, &size, f)) >= 0)
            total += static_cast<uint64_t>(length);
        benchmark::DoNotOptimize(total);
        std::free(text);
        std::fclose(f);
        bytes += total;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

} // namespace

int main(int argc, char **argv) {
    parameter_file = make_file([](FILE *f) { write_parameter_file(f, uint64_t{100} << 20); });
    long_line_file = make_file([](FILE *f) {
        // The shift binds tighter than the comparison, so the loop writes 10,485,760 letters; the
        // single line end follows after it.
        for (int i = 0; i < 10 << 20; ++i)
            std::fputc('a' + i % 26, f);
        std::fputc('\n', f);
    });

    benchmark::RegisterBenchmark("BM_ReadParameterFile/wxr", BM_ReadParameterFile_wxr,
                                 &parameter_file)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReadParameterFile/getline", BM_ReadParameterFile_getline,
                                 &parameter_file)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LongLine/wxr", BM_ReadParameterFile_wxr, &long_line_file)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LongLine/getline", BM_ReadParameterFile_getline,
                                 &long_line_file)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unlink(parameter_file.c_str());
    unlink(long_line_file.c_str());
    return 0;
}
