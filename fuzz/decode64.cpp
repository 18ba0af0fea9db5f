// SPDX-License-Identifier: Apache-2.0
// BSS1_Decode64 on arbitrary text, and the round trip through BSS1_Encode64
// of whatever decodes. The first byte picks the output capacity.
#include "bss1.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    const uint32_t capacity = data[0] == 0xFF ? static_cast<uint32_t>(size) : data[0];
    const char *text = reinterpret_cast<const char *>(data + 1);
    const uint32_t length = static_cast<uint32_t>(size - 1);

    std::vector<unsigned char> out(capacity + 1, 0xA5);
    uint32_t produced = capacity;
    const int32_t code = BSS1_Decode64(out.data(), &produced, text, length);
    if (code != BSS1_B64_OK && code != BSS1_B64_AFTERPAD && code != BSS1_B64_BADCHAR &&
        code != BSS1_B64_OVERFLOW)
        std::abort();
    if (code != BSS1_B64_OVERFLOW && produced > capacity) std::abort();
    if (code == BSS1_B64_OVERFLOW && produced <= capacity) std::abort();
    if (out[capacity] != 0xA5) std::abort(); // nothing beyond the capacity
    if (code == BSS1_B64_OVERFLOW) return 0;

    // What decoded encodes to a text that decodes back to the same bytes.
    std::vector<char> encoded(4 * ((produced + 2) / 3) + 1);
    uint32_t encoded_size = static_cast<uint32_t>(encoded.size());
    if (BSS1_Encode64(encoded.data(), &encoded_size, out.data(), produced) != BSS1_B64_OK)
        std::abort();
    if (encoded_size != 4 * ((produced + 2) / 3)) std::abort();
    std::vector<unsigned char> back(produced + 1);
    uint32_t back_size = produced + 1;
    if (BSS1_Decode64(back.data(), &back_size, encoded.data(), encoded_size) != BSS1_B64_OK)
        std::abort();
    if (back_size != produced || std::memcmp(back.data(), out.data(), produced) != 0) std::abort();
    return 0;
}
