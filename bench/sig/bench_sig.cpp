// SPDX-License-Identifier: Apache-2.0
// Fault frames: opening and closing an empty protected region against a bare
// setjmp (the region saves no signal mask, so it should cost no system call)
// and against sigsetjmp saving the mask; and an Inhibit/Allow pair against
// the two pthread_sigmask calls it makes.
#include <benchmark/benchmark.h>

#include "pfm1.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

namespace {

// ---- protected regions ------------------------------------------------------

void BM_Region_wxr(benchmark::State &state) {
    PFM1_Thread();
    for (auto _ : state) {
        PFM1_frame_t frame;
        PFM1_TRY(frame) {
            benchmark::DoNotOptimize(&frame);
        }
        PFM1_CATCH(frame) {
            state.SkipWithError("raised");
        }
        PFM1_END_TRY(frame);
    }
}
BENCHMARK(BM_Region_wxr)->Name("BM_Region/wxr");

void BM_Region_setjmp(benchmark::State &state) {
    for (auto _ : state) {
        jmp_buf env;
        if (setjmp(env) == 0) {
            benchmark::DoNotOptimize(&env);
        } else {
            state.SkipWithError("jumped");
        }
    }
}
BENCHMARK(BM_Region_setjmp)->Name("BM_Region/setjmp");

void BM_Region_sigsetjmp(benchmark::State &state) {
    for (auto _ : state) {
        sigjmp_buf env;
        if (sigsetjmp(env, 1) == 0) {
            benchmark::DoNotOptimize(&env);
        } else {
            state.SkipWithError("jumped");
        }
    }
}
BENCHMARK(BM_Region_sigsetjmp)->Name("BM_Region/sigsetjmp_savemask");

// ---- inhibiting asynchronous signals --------------------------------------------

void BM_Inhibit_wxr(benchmark::State &state) {
    PFM1_Thread();
    for (auto _ : state) {
        PFM1_Inhibit();
        PFM1_Allow();
    }
}
BENCHMARK(BM_Inhibit_wxr)->Name("BM_Inhibit/wxr");

// Nested: only the outermost pair reaches the host.
void BM_Inhibit_nested(benchmark::State &state) {
    PFM1_Thread();
    PFM1_Inhibit();
    for (auto _ : state) {
        PFM1_Inhibit();
        PFM1_Allow();
    }
    PFM1_Allow();
}
BENCHMARK(BM_Inhibit_nested)->Name("BM_Inhibit/wxr_nested");

void BM_Inhibit_sigmask(benchmark::State &state) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD})
        sigaddset(&set, s);
    for (auto _ : state) {
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}
BENCHMARK(BM_Inhibit_sigmask)->Name("BM_Inhibit/pthread_sigmask");

} // namespace

BENCHMARK_MAIN();
