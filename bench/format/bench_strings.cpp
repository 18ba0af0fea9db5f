// SPDX-License-Identifier: Apache-2.0
// Base64 encode and decode throughput.
#include <benchmark/benchmark.h>

#include "bss1.h"

#include <random>
#include <vector>

namespace {

// Measures Base64 encoding and decoding on pseudo-random input of 48 bytes and 64 KiB. The
// generator has a fixed seed, so a given size yields the same bytes in both benchmarks and in each
// run. Buffers are allocated, and the text to decode is encoded, before the timed loops.
std::vector<unsigned char> random_bytes(size_t n) {
    std::vector<unsigned char> data(n);
    std::mt19937 rng(1);
    for (auto &b : data)
        b = static_cast<unsigned char>(rng());
    return data;
}

void BM_Encode64(benchmark::State &state) {
    const auto data = random_bytes(state.range(0));
    // Four characters for each started group of three bytes, with room to spare: 48 bytes need 64
    // and get 72; 65,536 need 87,384 and get 87,389.
    std::vector<char> text(data.size() * 4 / 3 + 8);
    for (auto _ : state) {
        uint32_t size = static_cast<uint32_t>(text.size());
        benchmark::DoNotOptimize(
            BSS1_Encode64(text.data(), &size, data.data(), static_cast<uint32_t>(data.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Decode64(benchmark::State &state) {
    const auto data = random_bytes(state.range(0));
    std::vector<char> text(data.size() * 4 / 3 + 8);
    // Goes in as the capacity; after the call it is the text length that the decoder is given.
    uint32_t length = static_cast<uint32_t>(text.size());
    BSS1_Encode64(text.data(), &length, data.data(), static_cast<uint32_t>(data.size()));
    std::vector<unsigned char> back(data.size());
    for (auto _ : state) {
        uint32_t size = static_cast<uint32_t>(back.size());
        benchmark::DoNotOptimize(BSS1_Decode64(back.data(), &size, text.data(), length));
    }
    // Throughput in bytes of decoded data.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Encode64)->Arg(48)->Arg(64 << 10);
BENCHMARK(BM_Decode64)->Arg(48)->Arg(64 << 10);

} // namespace

BENCHMARK_MAIN();
