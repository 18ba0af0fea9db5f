// SPDX-License-Identifier: Apache-2.0
// Directory lists against what a caller would write with the C library:
//  - listing a directory of 10,000 files through "*.log" (FSI1_NewList and
//    FSI1_FetchList, which hand out each match's file information) against
//    opendir/readdir with fnmatch and a stat of each match, and against the
//    same loop without the stat (names only);
//  - matching alone: the pattern compiled once and matched against the
//    directory's names, against fnmatch on the same names.
#include <benchmark/benchmark.h>

#include "fsi/internal.h"
#include "fsi1.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares FSI1 directory lists and wxrfs pattern matching with readdir, stat and fnmatch on a
// temporary directory of 10,000 empty files. make_directory fills both the directory and this list
// of names; the listing benchmarks read the directory, while the matching ones work on the names
// in memory and touch no files. main has to build the directory before the run and remove it
// afterwards, and the names must stay unchanged in between, as they also say which files to
// delete.
std::string directory;
std::vector<std::string> names;

// 10,000 files as a log directory holds them: current logs, rotated and
// compressed ones, and a few others.
void make_directory() {
    char templ[] = "/tmp/wxr-bench-fsi-XXXXXX";
    if (mkdtemp(templ) == nullptr) std::abort();
    directory = templ;
    for (int i = 0; i < 10000; ++i) {
        char name[64];
        // Of every five files three end in .log, one in .log.gz and one in .txt, so "*.log" finds
        // 6,000 of the 10,000.
        switch (i % 5) {
        case 0:
        case 1:
        case 2:
            std::snprintf(name, sizeof name, "agent_trace_%05d.log", i);
            break;
        case 3:
            std::snprintf(name, sizeof name, "agent_trace_%05d.log.gz", i);
            break;
        default:
            std::snprintf(name, sizeof name, "agent_config_%05d.txt", i);
            break;
        }
        names.emplace_back(name);
        const int fd = open((directory + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) std::abort();
        close(fd);
    }
}

// The files go first, because rmdir only removes an empty directory.
void remove_directory() {
    for (const std::string &name : names)
        unlink((directory + "/" + name).c_str());
    rmdir(directory.c_str());
}

// The list is built and deleted inside the loop, so the time covers a complete listing.
void BM_ListDirectory_wxr(benchmark::State &state) {
    const std::string pattern = directory + "/*.log";
    for (auto _ : state) {
        FSI1_list_t list;
        if (FSI1_NewList(&list, pattern.c_str(), FSI1_LIST_AUTO) != FSI1_Success) {
            state.SkipWithError("FSI1_NewList failed");
            return;
        }
        FSI1_info_t info;
        uint64_t found = 0;
        // The files are empty, so the added 1 is what makes each match count: found ends at 6,000
        // when all matches are fetched. The peer below adds the same way and reaches the same sum.
        while (FSI1_FetchList(&list, &info) == FSI1_Success)
            found += info.size_low + 1;
        benchmark::DoNotOptimize(found);
        FSI1_DeleteList(&list);
    }
    // Counts the files in the directory, not the matches, so the rates of the three listing
    // benchmarks share one base.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}

// The same result by hand: each match's path and status.
void BM_ListDirectory_peer(benchmark::State &state) {
    for (auto _ : state) {
        DIR *dir = opendir(directory.c_str());
        if (dir == nullptr) {
            state.SkipWithError("opendir failed");
            return;
        }
        uint64_t found = 0;
        char path[FSI1_PATH_SIZE];
        // Holds the length of the directory and its slash. Each match then overwrites only the
        // part behind it, and the prefix is formatted once for each listing.
        const int used = std::snprintf(path, sizeof path, "%s/", directory.c_str());
        while (struct dirent *entry = readdir(dir)) {
            // This also drops the "." and ".." entries that readdir returns, as neither ends in
            // .log.
            if (fnmatch("*.log", entry->d_name, 0) != 0) continue;
            std::snprintf(path + used, sizeof path - static_cast<size_t>(used), "%s",
                          entry->d_name);
            struct stat status;
            if (stat(path, &status) == 0) found += static_cast<uint64_t>(status.st_size) + 1;
        }
        benchmark::DoNotOptimize(found);
        closedir(dir);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}

// Names only: no file information at all.
void BM_ListDirectory_peer_names(benchmark::State &state) {
    for (auto _ : state) {
        DIR *dir = opendir(directory.c_str());
        if (dir == nullptr) {
            state.SkipWithError("opendir failed");
            return;
        }
        uint64_t found = 0;
        while (struct dirent *entry = readdir(dir))
            if (fnmatch("*.log", entry->d_name, 0) == 0) ++found;
        benchmark::DoNotOptimize(found);
        closedir(dir);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}

// The pattern is compiled once, ahead of the timed loop, so only matching is measured. fnmatch
// takes the pattern as text and has to interpret it on every call.
void BM_Match_wxr(benchmark::State &state, const char *text) {
    wxrfs::pattern_t pattern;
    if (wxrfs::build_constraints(&pattern, text, std::strlen(text)) != FSI1_Success) {
        state.SkipWithError("pattern refused");
        return;
    }
    for (auto _ : state) {
        uint64_t found = 0;
        for (const std::string &name : names)
            found += wxrfs::satisfies_constraints(
                &pattern, reinterpret_cast<const unsigned char *>(name.c_str()), name.size());
        benchmark::DoNotOptimize(found);
    }
    // Items are names tested, 10,000 in each iteration, whether they match or not.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

void BM_Match_fnmatch(benchmark::State &state, const char *text) {
    for (auto _ : state) {
        uint64_t found = 0;
        for (const std::string &name : names)
            found += fnmatch(text, name.c_str(), 0) == 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

} // namespace

int main(int argc, char **argv) {
    make_directory();
    benchmark::RegisterBenchmark("BM_ListDirectory/wxr", BM_ListDirectory_wxr)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ListDirectory/peer", BM_ListDirectory_peer)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ListDirectory/peer_names", BM_ListDirectory_peer_names)
        ->Unit(benchmark::kMicrosecond);
    // The first two patterns each match the 6,000 .log names, the third 8,000, as it takes the
    // .log.gz names too. The benchmarks keep only the pointers, which is fine for literals as they
    // live as long as the program.
    for (const char *pattern : {"*.log", "agent_*_[0-9][0-9]*.log", "*trace*"}) {
        benchmark::RegisterBenchmark((std::string("BM_Match/wxr/") + pattern).c_str(), BM_Match_wxr,
                                     pattern)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BM_Match/fnmatch/") + pattern).c_str(),
                                     BM_Match_fnmatch, pattern)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_directory();
    return 0;
}
