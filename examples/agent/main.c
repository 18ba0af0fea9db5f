/* SPDX-License-Identifier: Apache-2.0 */
/*
 * wxr-agent: a small sample agent built on libwxr.
 *
 * It records its command line, reads its settings from the environment store
 * (one value refers to another), counts the work of four threads in state
 * built once per process and in state per thread that ends with each thread,
 * keeps what it measured in a threaded tree, reads a management command with
 * the scanner and the keyword parser and shows everything they found, and
 * dumps a record in hex. Every figure it prints is one it measured or read.
 */
#include <stdio.h>
#include <string.h>

#include "bss1.h"
#include "lex1.h"
#include "thb1.h"

#define WORKERS 4
#define EVENTS_PER_WORKER 1000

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
    BSS1_PrintFormat(NULL, "worker on thread %lu ends after %lu events\n", w->thread, w->done);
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
    for (i = 0; i < EVENTS_PER_WORKER; ++i) {
        BSS1_GetLock(&agent->lock);
        agent->events++;
        BSS1_ReleaseLock(&agent->lock);
        if (mine != NULL) mine->done++;
    }
    BSS1_EndThread(); /* runs destroy_worker, then ends the thread */
}

static uint64_t microseconds_between(const BSS1_time_t *start, const BSS1_time_t *end) {
    return (uint64_t)((end->seconds - start->seconds) * 1000000 +
                      (end->nanoseconds - start->nanoseconds) / 1000);
}

static int32_t compare_names(const void *a, const void *b) {
    return strcmp((const char *)a, (const char *)b);
}

static const void *metric_name(const void *item) {
    return ((const metric_t *)item)->name;
}

/* The tree keeps the metrics in name order, whatever the order of insertion. */
static void show_metrics(metric_t *metrics, size_t count) {
    THB1_handle_t tree, cursor;
    void *item;
    size_t i;
    if (THB1_Create(&tree, compare_names, metric_name, NULL) != STC1_Success) return;
    for (i = 0; i < count; ++i)
        THB1_Insert(&tree, &cursor, &metrics[i], 0);
    BSS1_PrintFormat(NULL, "metrics, in name order:\n");
    THB1_Reset(&tree, &cursor);
    while (THB1_Next(&cursor, &item) == STC1_Success)
        BSS1_PrintFormat(NULL, "  %-10s %10lu\n", ((metric_t *)item)->name,
                         ((metric_t *)item)->value);
    THB1_Destroy(&tree);
}

/* Prints an argument as the parser built it: tokens as read, keywords as
   name=[value], lists in parentheses. */
static void show_argument(const LEX1_arg_t *argument);

static void show_list(const LEX1_list_t *list) {
    const LEX1_arg_t *a;
    for (a = list->first; a != NULL; a = a->next) {
        if (a != list->first) BSS1_PrintFormat(NULL, " ");
        show_argument(a);
    }
}

static void show_argument(const LEX1_arg_t *argument) {
    switch (argument->type) {
    case LEX1_ARG_TOKEN:
        BSS1_PrintFormat(NULL, "%s", argument->data.text);
        break;
    case LEX1_ARG_KEYWORD:
        BSS1_PrintFormat(NULL, "%s=[", argument->data.text);
        show_list(argument->info.value);
        BSS1_PrintFormat(NULL, "]");
        break;
    case LEX1_ARG_LIST:
        BSS1_PrintFormat(NULL, "(");
        show_list(argument->data.list);
        BSS1_PrintFormat(NULL, ")");
        break;
    }
}

/* Reads a command line as a management command would: the scanner and the
   argument tree, then the parse against two keywords (abbreviable). */
static void read_command(const char *line) {
    static const char *const names[] = {"COUNT", "UNIT", NULL};
    LEX1_handle_t scanner;
    LEX1_list_t *root = NULL;
    LEX1_arg_t *positional[4], *keywords[2] = {NULL, NULL};
    uint32_t positional_count = 4, keyword_count = 2, i, status;
    BSS1_PrintFormat(NULL, "command \"%s\"\n", line);
    if (LEX1_New(&scanner, 0, NULL, NULL) != LEX1_Success) return;
    status = LEX1_String(scanner, line, strlen(line));
    if (status == LEX1_Success) status = LEX1_ArgList(scanner, &root);
    if (status != LEX1_Success) {
        BSS1_PrintFormat(NULL, "  not read: scanner code %u\n", status);
    } else {
        BSS1_PrintFormat(NULL, "  as read:  ");
        show_list(root);
        BSS1_PrintFormat(NULL, "\n");
        /* On failure the parser writes its own message to the stream. */
        if (LEX1_Parse(NULL, root, LEX1_PARSE_ALL | LEX1_PARSE_LISTS, 1, &positional_count,
                       positional, 0, &keyword_count, keywords, names) == LEX1_Success) {
            for (i = 0; i < positional_count; ++i) {
                BSS1_PrintFormat(NULL, "  argument %u: ", i + 1);
                show_argument(positional[i]);
                BSS1_PrintFormat(NULL, "\n");
            }
            for (i = 0; i < 2; ++i) {
                /* A keyword given one value has that value in its slot. */
                BSS1_PrintFormat(NULL, "  %-5s       ", names[i]);
                if (keywords[i] != NULL)
                    show_argument(keywords[i]);
                else
                    BSS1_PrintFormat(NULL, "(not given)");
                BSS1_PrintFormat(NULL, "\n");
            }
        }
    }
    if (root != NULL) LEX1_FreeArgList(root);
    LEX1_Delete(&scanner);
}

int main(int argc, char **argv) {
    pthread_t threads[WORKERS];
    const BSS1_build_info_t *build;
    const char *status_name = "", *prefix, *level;
    const unsigned char record[24] = "wxr-agent sample record";
    char reference[64], arguments[256];
    BSS1_time_t start, end;
    agent_state_t *agent;
    metric_t metrics[4];
    int32_t count = argc;
    int started = 0, i;

    /* Optional: records the command line and task name, which the system
       information reports (SYSARGS, SYSTASK). */
    BSS1_Main(&count, argv, "wxr-agent");
    vzbld00(&build);
    BSS1_PrintFormat(NULL, "libwxr %s (headers %s), built %s %s\n", build->info_strings[16],
                     WXR_VERSION_STRING, build->info_strings[0], build->info_strings[1]);
    /* An item longer than the buffer comes without its NUL. */
    arguments[sizeof arguments - 1] = '\0';
    BSS1_Info(BSS1_INFO_SYSARGS, arguments, sizeof arguments - 1);
    BSS1_PrintFormat(NULL, "arguments: \"%s\"\n", arguments);

    /* Settings: references in values expand only once WXR_VARPREFIX names the
       reference character; this agent chooses "&" unless the environment
       chose already. */
    prefix = BSS1_LocateEnv("WXR_VARPREFIX");
    if (prefix == NULL || *prefix == '\0') {
        BSS1_SetEnv("WXR_VARPREFIX", 0, "&", UINT64_MAX);
        prefix = "&";
    }
    if (BSS1_LocateEnv("AGENT_HOME") == NULL)
        BSS1_SetEnv("AGENT_HOME", 0, "/opt/agent", UINT64_MAX);
    snprintf(reference, sizeof reference, "%cAGENT_HOME/logs", *prefix);
    BSS1_SetEnv("AGENT_LOGS", 0, reference, UINT64_MAX);
    BSS1_PrintFormat(NULL, "AGENT_LOGS is \"%s\", which reads as \"%s\"\n",
                     BSS1_GetEnv("AGENT_LOGS?", ""), BSS1_GetEnv("AGENT_LOGS", ""));
    level = BSS1_LocateEnv("AGENT_LEVEL=WXR_RAS1");
    BSS1_PrintFormat(NULL, "level %s\n",
                     level != NULL ? level : "ERROR (the default: AGENT_LEVEL and WXR_RAS1 unset)");

    /* The timing covers the threads' work: their start, counting and end. */
    BSS1_GetTime(&start);
    for (i = 0; i < WORKERS; ++i)
        if (pthread_create(&threads[started], NULL, worker, NULL) == 0) ++started;
    for (i = 0; i < started; ++i)
        pthread_join(threads[i], NULL);
    BSS1_GetTime(&end);
    agent = (agent_state_t *)BSS1_RESOLVE(agent_state_t_BSS1__P, "wxragnt");
    STC1_GetName(STC1_Success, &status_name);
    BSS1_PrintFormat(NULL, "%lu events counted by %d threads in %lu us: %s\n", agent->events,
                     started, microseconds_between(&start, &end), status_name);

    metrics[0].name = "threads";
    metrics[0].value = (uint64_t)started;
    metrics[1].name = "events";
    metrics[1].value = agent->events;
    metrics[2].name = "elapsed-us";
    metrics[2].value = microseconds_between(&start, &end);
    BSS1_GetTime(&start);
    BSS1_MilliSleep(10);
    BSS1_GetTime(&end);
    metrics[3].name = "sleep-us";
    metrics[3].value = microseconds_between(&start, &end); /* asked for 10 ms */
    show_metrics(metrics, sizeof metrics / sizeof *metrics);

    read_command("set ERROR (unit=wxrss FLOW) count=3");
    BSS1_PrintFormat(NULL, "a record in hex:\n");
    BSS1_Dump(NULL, record, sizeof record);
    BSS1_FlushFormat(NULL);
    return 0;
}
