// SPDX-License-Identifier: Apache-2.0
// BSS1_DisplayEnvironment: the labelled system information and the main
// settings of the process, as one report on a format stream.
#include "env/internal.h"

namespace {

// Longest value, in bytes, that shares a line; it equals the width of the padded field in the left
// column.
constexpr uint64_t short_value = 20;

} // namespace

void BSS1_DisplayEnvironment(BSS1_format_t *stream) {
    const char *ras1 = BSS1_LocateEnv("WXR_RAS1");
    const char *ras1_log = BSS1_LocateEnv("WXR_RAS1_LOG");
    const char *envpath = BSS1_LocateEnv("WXR_ENVPATH");

    char values[WXRSS_INFO_KEYS][255];
    // The zeros matter: a key without a label is never fetched, and its zero length keeps it out
    // of both printing passes.
    uint64_t lengths[WXRSS_INFO_KEYS] = {};
    for (uint32_t key = 0; key < WXRSS_INFO_KEYS; ++key) {
        if (WXRSS_InfoLabel(key) == nullptr) continue;
        const uint64_t n = BSS1_Info(key, values[key], sizeof values[key]);
        // A value of 255 bytes or more fills its row with no terminator, which is why each print
        // passes the length as a precision.
        lengths[key] = n < sizeof values[key] ? n : sizeof values[key];
    }

    // Short values two to a line, then the long ones a line each.
    bool open_pair = false;
    for (uint32_t key = 0; key < WXRSS_INFO_KEYS; ++key) {
        const uint64_t n = lengths[key];
        // Exact complement of the test in the second pass: 20 bytes prints here, 21 prints there,
        // and zero prints in neither.
        if (n == 0 || n > short_value) continue;
        const auto length = static_cast<int64_t>(n);
        // The left column leaves its line unfinished and the right column supplies the newline, so
        // the flag flips only after something was printed.
        if (!open_pair)
            BSS1_PrintFormat(stream, "%16s: %-20.*s", WXRSS_InfoLabel(key), length, values[key]);
        else
            BSS1_PrintFormat(stream, "%18s: %.*s\n", WXRSS_InfoLabel(key), length, values[key]);
        open_pair = !open_pair;
    }
    // An odd number of short values leaves a left column waiting; without this newline the first
    // long value would continue on its line.
    if (open_pair) BSS1_PrintFormat(stream, "\n");
    for (uint32_t key = 0; key < WXRSS_INFO_KEYS; ++key) {
        const uint64_t n = lengths[key];
        if (n <= short_value) continue;
        BSS1_PrintFormat(stream, "%16s: %.*s\n", WXRSS_InfoLabel(key), static_cast<int64_t>(n),
                         values[key]);
    }

    BSS1_PrintFormat(stream, "%16s: %s\n", "WXR_RAS1", ras1 != nullptr ? ras1 : "<not specified>");
    if (ras1_log != nullptr && *ras1_log != '\0')
        BSS1_PrintFormat(stream, "%16s: %s\n", "WXR_RAS1_LOG", ras1_log);
    if (envpath != nullptr && *envpath != '\0')
        BSS1_PrintFormat(stream, "%16s: %s\n", "WXR_ENVPATH", envpath);
}
