// SPDX-License-Identifier: Apache-2.0
// The record of events allocates nothing, so that a test can fail the
// allocations of a load while the module's constructor reports.
#include "support.h"

#include <cstring>
#include <mutex>

namespace {

constexpr size_t capacity = 1 << 16;
constexpr size_t longest = 64;
std::mutex events_lock;
char events[capacity][longest];
size_t count = 0;

} // namespace

extern "C" void csv_test_event(const char *what) {
    std::lock_guard<std::mutex> guard(events_lock);
    if (count == capacity) return;
    std::strncpy(events[count], what, longest - 1);
    ++count;
}

namespace csv_test {

std::vector<std::string> TakeEvents() {
    std::lock_guard<std::mutex> guard(events_lock);
    std::vector<std::string> taken(events, events + count);
    count = 0;
    return taken;
}

} // namespace csv_test
