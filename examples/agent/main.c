/*
 * A small sample agent: records its command line, builds a piece of process
 * state once on first use, keeps state per thread, and reports what the
 * runtime did.
 */
#include <stdio.h>
#include <string.h>

#include "bss1.h"

typedef struct agent_state {
    BSS1_lock_t lock;
    uint64_t events;
} agent_state_t;

typedef struct worker_state {
    uint64_t thread;
    uint64_t done;
} worker_state_t;

static void construct_agent(void *state) {
    printf("agent state constructed on thread %llu\n", (unsigned long long)BSS1_ThreadID());
    (void)state;
}

static void construct_worker(void *state) {
    ((worker_state_t *)state)->thread = BSS1_ThreadID();
}

static void destroy_worker(void *state) {
    worker_state_t *w = (worker_state_t *)state;
    printf("worker %llu ends after %llu events\n", (unsigned long long)w->thread,
           (unsigned long long)w->done);
}

static BSS1_descriptor_t agent_state_t_BSS1__P =
    BSS1_DESCRIPTOR_INIT(sizeof(agent_state_t), construct_agent, NULL);
static BSS1_descriptor_t worker_state_t_BSS1__T =
    BSS1_DESCRIPTOR_INIT(sizeof(worker_state_t), construct_worker, destroy_worker);

static void *worker(void *argument) {
    agent_state_t *agent = (agent_state_t *)BSS1_RESOLVE(agent_state_t_BSS1__P, "agent");
    worker_state_t *mine =
        (worker_state_t *)BSS1_ResolveThread(&worker_state_t_BSS1__T, "agent", __LINE__);
    int i;
    (void)argument;
    for (i = 0; i < 1000; ++i) {
        BSS1_GetLock(&agent->lock);
        agent->events++;
        BSS1_ReleaseLock(&agent->lock);
        if (mine != NULL) mine->done++;
    }
    BSS1_EndThread();
    return NULL;
}

int main(int argc, char **argv) {
    pthread_t threads[4];
    const BSS1_build_info_t *build;
    const char *status_name = "";
    BSS1_time_t start, end;
    agent_state_t *agent;
    int i;

    BSS1_Main(&argc, argv, "wxr-agent");
    BSS1_GetTime(&start);
    vzbld00(&build);
    printf("libwxr %s (%s), built %s %s\n", build->info_strings[16], build->info_strings[17],
           build->info_strings[0], build->info_strings[1]);

    for (i = 0; i < 4; ++i)
        pthread_create(&threads[i], NULL, worker, NULL);
    for (i = 0; i < 4; ++i)
        pthread_join(threads[i], NULL);

    agent = (agent_state_t *)BSS1_RESOLVE(agent_state_t_BSS1__P, "agent");
    BSS1_MilliSleep(10);
    BSS1_GetTime(&end);
    STC1_GetName(STC1_Success, &status_name);
    printf("%llu events counted by 4 threads in %lld ms: %s\n", (unsigned long long)agent->events,
           (long long)((end.seconds - start.seconds) * 1000 +
                       (end.nanoseconds - start.nanoseconds) / 1000000),
           status_name);
    return 0;
}
