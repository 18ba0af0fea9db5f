/* SPDX-License-Identifier: Apache-2.0 */
/*
 * wxr-agent: a small sample agent built on libwxr.
 *
 * It records its command line, reads its settings from the environment store
 * (with references between values), keeps per-component state built once on
 * first use and per-thread state that ends with each worker, keeps its
 * metrics in a threaded tree, reads a management command with the scanner and
 * keyword parser, and prints through the library's default format stream.
 */
#include <stdio.h>
#include <string.h>

#include "bss1.h"
#include "lex1.h"
#include "thb1.h"

typedef struct agent_state {
    BSS1_lock_t lock;
    uint64_t events;
} agent_state_t;

typedef struct worker_state {
    uint64_t thread;
    uint64_t done;
} worker_state_t;

typedef struct metric {
    const char *name;
    uint64_t value;
} metric_t;

static void construct_agent(void *state) {
    (void)state;
    BSS1_PrintFormat(NULL, "agent state constructed on thread %lu\n", BSS1_ThreadID());
}

static void construct_worker(void *state) {
    ((worker_state_t *)state)->thread = BSS1_ThreadID();
}

static void destroy_worker(void *state) {
    const worker_state_t *w = (const worker_state_t *)state;
    BSS1_PrintFormat(NULL, "worker %lu ends after %lu events\n", w->thread, w->done);
}

static BSS1_descriptor_t agent_state_t_BSS1__P =
    BSS1_DESCRIPTOR_INIT(sizeof(agent_state_t), construct_agent, NULL);
static BSS1_descriptor_t worker_state_t_BSS1__T =
    BSS1_DESCRIPTOR_INIT(sizeof(worker_state_t), construct_worker, destroy_worker);

static void *worker(void *argument) {
    agent_state_t *agent = (agent_state_t *)BSS1_RESOLVE(agent_state_t_BSS1__P, "wxragnt");
    worker_state_t *mine =
        (worker_state_t *)BSS1_ResolveThread(&worker_state_t_BSS1__T, "wxragnt", __LINE__);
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

static int32_t compare_names(const void *a, const void *b) {
    return strcmp((const char *)a, (const char *)b);
}

static const void *metric_name(const void *item) {
    return ((const metric_t *)item)->name;
}

static void show_metrics(uint64_t events) {
    static metric_t metrics[] = {{"threads", 4}, {"events", 0}, {"errors", 0}, {"bytes", 0}};
    THB1_handle_t tree, cursor;
    void *item;
    size_t i;
    metrics[1].value = events;
    metrics[3].value = events * 64;
    if (THB1_Create(&tree, compare_names, metric_name, NULL) != STC1_Success) return;
    for (i = 0; i < sizeof metrics / sizeof *metrics; ++i)
        THB1_Insert(&tree, &cursor, &metrics[i], 0);
    BSS1_PrintFormat(NULL, "metrics, in order:\n");
    THB1_Reset(&tree, &cursor);
    while (THB1_Next(&cursor, &item) == STC1_Success)
        BSS1_PrintFormat(NULL, "  %-8s %10lu\n", ((metric_t *)item)->name,
                         ((metric_t *)item)->value);
    THB1_Destroy(&tree);
}

/* Reads "set ERROR (unit=wxrss FLOW) count=3" as a management command would. */
static void read_command(const char *line) {
    static const char *const names[] = {"COUNT", "UNIT", NULL};
    LEX1_handle_t scanner;
    LEX1_list_t *root = NULL;
    LEX1_arg_t *positional[4], *keywords[2] = {NULL, NULL};
    uint32_t positional_count = 4, keyword_count = 2, i;
    if (LEX1_New(&scanner, 0, NULL, NULL) != LEX1_Success) return;
    if (LEX1_String(scanner, line, strlen(line)) == LEX1_Success &&
        LEX1_ArgList(scanner, &root) == LEX1_Success &&
        LEX1_Parse(NULL, root, LEX1_PARSE_ALL | LEX1_PARSE_LISTS, 1, &positional_count, positional,
                   0, &keyword_count, keywords, names) == LEX1_Success) {
        BSS1_PrintFormat(NULL, "command \"%s\": %u positional argument(s)\n", line,
                         positional_count);
        for (i = 0; i < positional_count; ++i)
            BSS1_PrintFormat(NULL, "  %u: %s\n", i + 1,
                             positional[i]->type == LEX1_ARG_LIST ? "(a list)"
                                                                  : positional[i]->data.text);
        /* A keyword with one value gets that value in its slot. */
        if (keywords[0] != NULL && keywords[0]->type == LEX1_ARG_TOKEN)
            BSS1_PrintFormat(NULL, "  count = %s\n", keywords[0]->data.text);
    }
    if (root != NULL) LEX1_FreeArgList(root);
    LEX1_Delete(&scanner);
}

int main(int argc, char **argv) {
    pthread_t threads[4];
    const BSS1_build_info_t *build;
    const char *status_name = "", *prefix;
    const unsigned char record[24] = "wxr-agent sample record";
    BSS1_time_t start, end;
    agent_state_t *agent;
    int i;

    BSS1_Main(&argc, argv, "wxr-agent");
    BSS1_GetTime(&start);
    vzbld00(&build);
    BSS1_PrintFormat(NULL, "libwxr %s (%s), built %s %s\n", build->info_strings[16],
                     build->info_strings[17], build->info_strings[0], build->info_strings[1]);

    /* Settings: a value may refer to others (with the reference character
       that WXR_VARPREFIX names); the store evaluates it on reading. */
    prefix = BSS1_LocateEnv("WXR_VARPREFIX");
    if (prefix == NULL || *prefix == '\0') BSS1_SetEnv("WXR_VARPREFIX", 0, "&", UINT64_MAX);
    BSS1_SetEnv("AGENT_HOME", 0, "/opt/agent", UINT64_MAX);
    BSS1_SetEnv("AGENT_LOGS", 0, "&AGENT_HOME/logs", UINT64_MAX);
    BSS1_PrintFormat(NULL, "logs go to %s, level %s\n", BSS1_GetEnv("AGENT_LOGS", "?"),
                     BSS1_GetEnv("AGENT_LEVEL=WXR_RAS1", "ERROR"));

    for (i = 0; i < 4; ++i)
        pthread_create(&threads[i], NULL, worker, NULL);
    for (i = 0; i < 4; ++i)
        pthread_join(threads[i], NULL);
    agent = (agent_state_t *)BSS1_RESOLVE(agent_state_t_BSS1__P, "wxragnt");

    show_metrics(agent->events);
    read_command("set ERROR (unit=wxrss FLOW) count=3");
    BSS1_PrintFormat(NULL, "a record in hex:\n");
    BSS1_Dump(NULL, record, sizeof record);

    BSS1_MilliSleep(10);
    BSS1_GetTime(&end);
    STC1_GetName(STC1_Success, &status_name);
    BSS1_PrintFormat(NULL, "%lu events counted by 4 threads in %ld ms: %s\n", agent->events,
                     (int64_t)((end.seconds - start.seconds) * 1000 +
                               (end.nanoseconds - start.nanoseconds) / 1000000),
                     status_name);
    BSS1_FlushFormat(NULL);
    return 0;
}
