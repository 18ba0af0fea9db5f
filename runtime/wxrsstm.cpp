// SPDX-License-Identifier: Apache-2.0
// Time and sleep.
#include "runtime/internal.h"

#include <ctime>

namespace {

// Nothing ever signals Cond: it serves only for timed waits, which release
// Mutex, so many threads may sleep at once.
pthread_mutex_t Mutex;
pthread_cond_t Cond;
pthread_once_t sleep_once = PTHREAD_ONCE_INIT;

void InitializeSleep() {
    pthread_mutex_init(&Mutex, nullptr);
    pthread_cond_init(&Cond, nullptr);
}

} // namespace

int64_t BSS1_GetTime(BSS1_time_t *now) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (now != nullptr) {
        now->seconds = ts.tv_sec;
        now->nanoseconds = ts.tv_nsec;
    }
    return ts.tv_sec;
}

BSS1_time_t WXRSS_SleepDeadline(BSS1_time_t deadline, uint32_t milliseconds) {
    deadline.nanoseconds += static_cast<int64_t>(milliseconds % 1000) * 1000000;
    deadline.seconds += milliseconds / 1000;
    while (deadline.nanoseconds >= 1000000000) {
        deadline.nanoseconds -= 1000000000;
        deadline.seconds += 1;
    }
    return deadline;
}

void BSS1_MilliSleep(uint32_t milliseconds) {
    BSS1_time_t now;
    BSS1_GetTime(&now);
    const BSS1_time_t deadline = WXRSS_SleepDeadline(now, milliseconds);
    pthread_once(&sleep_once, InitializeSleep);

    // The deadline is absolute on the real-time clock, the clock of a
    // condition variable with default attributes.
    timespec until{static_cast<time_t>(deadline.seconds), static_cast<long>(deadline.nanoseconds)};
    pthread_mutex_lock(&Mutex);
    while (pthread_cond_timedwait(&Cond, &Mutex, &until) == 0) {
    }
    pthread_mutex_unlock(&Mutex);
}

void BSS1_Sleep(uint32_t seconds) {
    BSS1_MilliSleep(seconds * 1000u);
}
