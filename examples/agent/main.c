/* SPDX-License-Identifier: Apache-2.0 */
/*
 * wxr-agent: a small monitoring agent built on libwxr.
 *
 *     wxr-agent [--dir DIR] [--serve SECONDS] [--background]
 *
 * It reads its settings from its environment file (wxr-agent.env beside the
 * program, unless WXR_ENVFILE names another), traces with the setting of
 * WXR_RAS1 into a rotating set of log files in its directory (DIR, by default
 * wxr-agent.d in the current directory), reads an XML configuration
 * fragment, loads its probe module by the short name the configuration
 * gives, samples the probe's metrics into a tree, recovers from a fault in
 * the probe inside a protected region, checks a login with the test checker
 * against a users file it makes, and serves its console on DIR/console for
 * SECONDS (2 by default), or until it is interrupted or told `agent stop`.
 * With --background it goes on in a child process once its console answers,
 * so that `wxrctl DIR/console ...` can be run next.
 *
 * Every figure it prints is one it measured or read.
 */
#define _GNU_SOURCE /* explicit_bzero */

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "acf1.h"
#include "bss1.h"
#include "crf1.h"
#include "csv1.h"
#include "fsi1.h"
#include "pfm1.h"
#include "ras1.h"
#include "thb1.h"
#include "xml1.h"

extern char **environ;

/* The checking program of ACF1_Login, as the build made it. */
#ifndef WXR_AGENT_CHECKER
#define WXR_AGENT_CHECKER "wxracf1"
#endif

RAS1_UNIT("wxragnt", "1.0", "AGENT", RAS1_AGENT, NULL);

/* ---- saying what happens ------------------------------------------------ */

static void say(const char *format, ...) __attribute__((format(printf, 1, 2)));

static void say(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    putchar('\n');
    fflush(stdout);
}

static const char *status_name(uint32_t status) {
    const char *name = "unknown status";
    STC1_GetName((int32_t)status, &name);
    return name;
}

/* ---- options ------------------------------------------------------------ */

typedef struct options {
    const char *dir;
    unsigned serve_seconds;
    int background;
} options_t;

static int read_options(int argc, char **argv, options_t *options) {
    int i;
    options->dir = "wxr-agent.d";
    options->serve_seconds = 2;
    options->background = 0;
    for (i = 1; i < argc; ++i) {
        char *end;
        if (strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            options->dir = argv[++i];
        } else if (strcmp(argv[i], "--serve") == 0 && i + 1 < argc) {
            const unsigned long seconds = strtoul(argv[++i], &end, 10);
            if (*end != '\0' || seconds > 86400) return -1;
            options->serve_seconds = (unsigned)seconds;
        } else if (strcmp(argv[i], "--background") == 0) {
            options->background = 1;
        } else {
            return -1;
        }
    }
    return options->dir[0] != '\0' ? 0 : -1;
}

/* ---- the configuration, in XML ------------------------------------------ */

static const char configuration_text[] =
    "<agent>\n"
    "  <probe module=\"probe\" samples=\"5\" interval-ms=\"20\"/>\n"
    "  <metric name=\"resident-pages\"/>\n"
    "  <metric name=\"open-files\"/>\n"
    "</agent>\n";

#define MAX_METRICS 8

typedef struct configuration {
    char module[64];
    unsigned samples;
    unsigned interval_ms;
    char metrics[MAX_METRICS][32];
    unsigned metric_count;
    int bad; /* an element or attribute the agent cannot take */
} configuration_t;

static const char *attribute(const XML1_Char **attributes, const char *name) {
    for (; attributes[0] != NULL; attributes += 2)
        if (strcmp(attributes[0], name) == 0) return attributes[1];
    return NULL;
}

static void copy_text(char *to, size_t size, const char *from, int *bad) {
    if (from == NULL || strlen(from) >= size) {
        *bad = 1;
        return;
    }
    strcpy(to, from);
}

static void start_element(void *user, const XML1_Char *name, const XML1_Char **attributes) {
    configuration_t *c = (configuration_t *)user;
    if (strcmp(name, "probe") == 0) {
        const char *samples = attribute(attributes, "samples");
        const char *interval = attribute(attributes, "interval-ms");
        copy_text(c->module, sizeof c->module, attribute(attributes, "module"), &c->bad);
        if (samples != NULL) c->samples = (unsigned)strtoul(samples, NULL, 10);
        if (interval != NULL) c->interval_ms = (unsigned)strtoul(interval, NULL, 10);
    } else if (strcmp(name, "metric") == 0) {
        if (c->metric_count == MAX_METRICS) {
            c->bad = 1;
            return;
        }
        copy_text(c->metrics[c->metric_count], sizeof c->metrics[0], attribute(attributes, "name"),
                  &c->bad);
        if (!c->bad) ++c->metric_count;
    } else if (strcmp(name, "agent") != 0) {
        c->bad = 1;
    }
}

static int read_configuration(configuration_t *c) {
    XML1_Parser parser = XML1_ParserCreate(NULL);
    int ok;
    memset(c, 0, sizeof *c);
    c->samples = 1;
    if (parser == NULL) {
        say("no memory for an XML parser");
        return -1;
    }
    XML1_SetUserData(parser, c);
    XML1_SetStartElementHandler(parser, start_element);
    ok = XML1_Parse(parser, configuration_text, (int)strlen(configuration_text), 1) ==
         XML1_STATUS_OK;
    if (!ok)
        say("the configuration is not well-formed: %s at line %lu",
            XML1_ErrorString(XML1_GetErrorCode(parser)),
            (unsigned long)XML1_GetCurrentLineNumber(parser));
    XML1_ParserFree(parser);
    if (ok && (c->bad || c->module[0] == '\0' || c->metric_count == 0 || c->samples == 0)) {
        say("the configuration names no probe module, no metric or an element the agent "
            "does not know");
        ok = 0;
    }
    return ok ? 0 : -1;
}

/* ---- metrics, kept in a tree by name ------------------------------------- */

typedef struct metric {
    char name[32];
    uint64_t samples, last, lowest, highest;
} metric_t;

typedef struct metrics {
    BSS1_lock_t lock; /* the console's `agent metrics` reads the tree too */
    THB1_handle_t tree;
    metric_t items[MAX_METRICS];
} metrics_t;

static int32_t compare_names(const void *a, const void *b) {
    return strcmp((const char *)a, (const char *)b);
}

static const void *metric_name(const void *item) {
    return ((const metric_t *)item)->name;
}

static void record_sample(metrics_t *m, metric_t *metric, uint64_t value) {
    BSS1_GetLock(&m->lock);
    if (metric->samples == 0 || value < metric->lowest) metric->lowest = value;
    if (metric->samples == 0 || value > metric->highest) metric->highest = value;
    metric->last = value;
    metric->samples++;
    BSS1_ReleaseLock(&m->lock);
}

/* Writes one line per metric, in name order, to `stream` (NULL: standard
   output through the default stream). */
static void show_metrics(metrics_t *m, BSS1_format_t *stream) {
    THB1_handle_t cursor;
    void *item;
    BSS1_GetLock(&m->lock);
    THB1_Reset(&m->tree, &cursor);
    while (THB1_Next(&cursor, &item) == STC1_Success) {
        const metric_t *metric = (const metric_t *)item;
        BSS1_PrintFormat(stream, "  %-16s last %lu, lowest %lu, highest %lu, in %lu samples\n",
                         metric->name, metric->last, metric->lowest, metric->highest,
                         metric->samples);
    }
    BSS1_ReleaseLock(&m->lock);
    if (stream == NULL) BSS1_FlushFormat(NULL);
}

/* ---- the probe ---------------------------------------------------------- */

/* What the probe's entry probe_metrics gives: its metrics, ended by NULLs. */
typedef struct probe_metric {
    const char *name;
    int (*sample)(uint64_t *value);
} probe_metric_t;

typedef const probe_metric_t *(*probe_metrics_t)(void);
typedef void (*probe_fault_t)(void);

static const probe_metric_t *find_metric(const probe_metric_t *metrics, const char *name) {
    for (; metrics->name != NULL; ++metrics)
        if (strcmp(metrics->name, name) == 0) return metrics;
    return NULL;
}

/* Samples every metric of the configuration `samples` times. */
static void sample_probe(const configuration_t *c, const probe_metric_t *probe, metrics_t *m) {
    RAS1_ENTRY(trace, "sample_probe", RAS1_PRIVATE);
    const uint32_t flags = RAS1_FLAGS(trace);
    unsigned round, i;
    if (flags & RAS1_FLOW) RAS1_Event(&trace, __LINE__, RAS1_EV_ENTRY);
    for (round = 0; round < c->samples; ++round) {
        if (round > 0) BSS1_MilliSleep(c->interval_ms);
        for (i = 0; i < c->metric_count; ++i) {
            const probe_metric_t *metric = find_metric(probe, c->metrics[i]);
            uint64_t value = 0;
            if (metric == NULL || metric->sample(&value) != 0) {
                if (flags & RAS1_ERROR)
                    RAS1_Printf(&trace, __LINE__, "The probe cannot measure %s\n", c->metrics[i]);
                continue;
            }
            record_sample(m, &m->items[i], value);
            if (flags & RAS1_METRICS)
                RAS1_Printf(&trace, __LINE__, "%s=%lu\n", c->metrics[i], value);
        }
    }
    if (flags & RAS1_FLOW) RAS1_Event(&trace, __LINE__, RAS1_EV_EXIT);
}

/* Calls the probe's fault entry inside a protected region. Returns the
   status that the fault raised, or 0 when the entry returned. */
static uint32_t run_faulting_probe(probe_fault_t fault) {
    RAS1_ENTRY(trace, "run_faulting_probe", RAS1_PRIVATE);
    const uint32_t flags = RAS1_FLAGS(trace);
    volatile uint32_t raised = 0;
    PFM1_frame_t frame;
    PFM1_TRY(frame) {
        fault();
    }
    PFM1_CATCH(frame) {
        raised = (uint32_t)PFM1_STATUS();
        if (flags & RAS1_ERROR)
            RAS1_Printf(&trace, __LINE__, "The probe faulted: status 0x%X, recovered\n", raised);
    }
    PFM1_END_TRY(frame);
    return raised;
}

/* ---- the login check ---------------------------------------------------- */

/* Makes the users file `path` with one line for `user`, by the checking
   program's own --hash, with `password` on its standard input. 0 or -1. */
static int make_users_file(const char *path, const char *user, const char *password) {
    posix_spawn_file_actions_t actions;
    char *arguments[] = {(char *)WXR_AGENT_CHECKER, (char *)"--hash", (char *)user, NULL};
    int input[2], output, status = -1;
    pid_t child;
    output = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) return -1;
    if (pipe(input) != 0) {
        close(output);
        return -1;
    }
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    if (posix_spawn(&child, WXR_AGENT_CHECKER, &actions, NULL, arguments, environ) == 0) {
        const size_t length = strlen(password);
        const int sent =
            write(input[1], password, length) == (ssize_t)length && write(input[1], "\n", 1) == 1;
        close(input[1]);
        input[1] = -1;
        if (waitpid(child, &status, 0) == child && sent && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0)
            status = 0;
        else
            status = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    if (input[1] >= 0) close(input[1]);
    close(output);
    return status;
}

static uint32_t login(const char *user, const char *password) {
    ACF1_item_t items[2];
    uint32_t handle = 0, result;
    items[0].kind = ACF1_USER;
    items[0].text = user;
    items[0].length = ACF1_TERMINATED;
    items[1].kind = ACF1_PASSWORD;
    items[1].text = password;
    items[1].length = ACF1_TERMINATED;
    result = ACF1_Login(&handle, 2, items);
    if (result == ACF1_Accepted) ACF1_Logout(handle);
    return result;
}

/* Checks a login with a fresh random password, and one with a wrong one. */
static void check_logins(const char *dir) {
    static const char letters[] = "abcdefghijkmnpqrstuvwxyz23456789";
    unsigned char noise[16];
    char password[sizeof noise + 1], users[4096];
    uint32_t right, wrong;
    size_t i;
    int random = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (random < 0 || read(random, noise, sizeof noise) != (ssize_t)sizeof noise) {
        say("no random bytes for a password: the login check is skipped");
        if (random >= 0) close(random);
        return;
    }
    close(random);
    for (i = 0; i < sizeof noise; ++i)
        password[i] = letters[noise[i] % (sizeof letters - 1)];
    password[sizeof noise] = '\0';
    snprintf(users, sizeof users, "%s/users", dir);
    if (make_users_file(users, "operator", password) != 0) {
        say("could not make the users file %s with %s: the login check is skipped", users,
            WXR_AGENT_CHECKER);
    } else {
        /* The checker finds the users file through its environment. */
        BSS1_SetEnv("WXR_ACF1_USERS", 0, users, UINT64_MAX);
        right = login("operator", password);
        wrong = login("operator", "not-the-password");
        say("login of \"operator\" with its password: %s; with a wrong password: %s",
            right == ACF1_Accepted ? "accepted" : "refused",
            wrong == ACF1_Accepted ? "accepted" : "refused");
    }
    explicit_bzero(password, sizeof password);
    explicit_bzero(noise, sizeof noise);
}

/* ---- the agent's own command -------------------------------------------- */

typedef struct agent {
    metrics_t metrics;
    pthread_t main_thread;
    int stop_asked; /* set by the console's thread, read by the main thread */
} agent_t;

static uint32_t agent_metrics(LEX1_list_t *arguments, BSS1_format_t *stream,
                              CRF1_context_t *context) {
    (void)arguments;
    show_metrics(&((agent_t *)context->manager_context)->metrics, stream);
    return STC1_Success;
}

/* Ends the serving early: the main thread waits for SIGUSR1 among others. */
static uint32_t agent_stop(LEX1_list_t *arguments, BSS1_format_t *stream, CRF1_context_t *context) {
    agent_t *agent = (agent_t *)context->manager_context;
    (void)arguments;
    __atomic_store_n(&agent->stop_asked, 1, __ATOMIC_RELEASE);
    pthread_kill(agent->main_thread, SIGUSR1);
    BSS1_PrintFormat(stream, "The agent stops serving its console\n");
    return STC1_Success;
}

static void register_command(agent_t *agent) {
    uint32_t manager;
    if (CRF1_Register(&manager, NULL, agent, "agent", 0, "The sample agent", 0) != CRF1_Success ||
        CRF1_Subcommand(manager, agent_metrics, NULL, "metrics", 0, "Show the metrics", 0) !=
            CRF1_Success ||
        CRF1_Subcommand(manager, agent_stop, NULL, "stop", 0, "Stop serving the console", 0) !=
            CRF1_Success)
        say("the agent command could not be registered");
}

/* ---- the console -------------------------------------------------------- */

typedef struct console {
    char path[sizeof(((struct sockaddr_un *)0)->sun_path)];
    CRF1_serve_t options;
    uint32_t result;
} console_t;

static void *serve(void *argument) {
    console_t *console = (console_t *)argument;
    console->result = CRF1_ServeConsole(console->path, &console->options);
    return NULL;
}

/* Waits until the console's socket takes a connection, for at most a few
   seconds. 0 or -1. */
static int wait_for_console(const char *path) {
    struct sockaddr_un address;
    int tries;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path, strlen(path) + 1);
    for (tries = 0; tries < 500; ++tries) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int rc =
            fd >= 0 ? connect(fd, (const struct sockaddr *)&address, sizeof address) : -1;
        if (fd >= 0) close(fd);
        if (rc == 0) return 0;
        BSS1_MilliSleep(10);
    }
    return -1;
}

/* Lists the service log files of the agent's directory with their sizes,
   and the inventory's lines. */
static void show_log_files(const char *dir) {
    char pattern[4096], inventory[4096], line[1024];
    FSI1_list_t list;
    FSI1_info_t info;
    FILE *file;
    unsigned found = 0;
    snprintf(pattern, sizeof pattern, "%s/agent-*.log", dir);
    if (FSI1_NewList(&list, pattern, FSI1_LIST_PATTERN) == FSI1_Success) {
        while (FSI1_FetchList(&list, &info) == FSI1_Success) {
            say("  %s, %llu bytes", info.path + info.name_offset,
                (unsigned long long)info.size_high << 32 | info.size_low);
            ++found;
        }
        FSI1_DeleteList(&list);
    }
    if (found == 0) say("  no log file in %s: the records went to standard output", dir);
    snprintf(inventory, sizeof inventory, "%s/agent.inv", dir);
    file = fopen(inventory, "r");
    if (file != NULL) {
        say("the inventory %s lists, newest first:", inventory);
        while (fgets(line, sizeof line, file) != NULL) {
            line[strcspn(line, "\n")] = '\0';
            say("  %s", line);
        }
        fclose(file);
    }
}

/* ---- the background ---------------------------------------------------- */

#define READY_TEXT "the agent goes on as process"

/* Forks before the first library call. The parent copies the child's output
   to its own until the child lets go of it, and exits 0 when the last line
   was the child's ready line (1 when the child ended before). The child
   returns 0 with its output on the pipe. */
static int go_to_background(void) {
    int pipe_fds[2];
    pid_t child;
    if (pipe(pipe_fds) != 0) return -1;
    fflush(stdout);
    child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(pipe_fds[0]);
        if (dup2(pipe_fds[1], 1) < 0) _exit(1);
        close(pipe_fds[1]);
        return 0;
    } else {
        FILE *from = fdopen(pipe_fds[0], "r");
        char line[4096];
        int ready = 0;
        close(pipe_fds[1]);
        if (from == NULL) _exit(1);
        while (fgets(line, sizeof line, from) != NULL) {
            fputs(line, stdout);
            ready = strncmp(line, READY_TEXT, sizeof READY_TEXT - 1) == 0;
        }
        fflush(stdout);
        _exit(ready ? 0 : 1);
    }
}

/* ---- start-up settings -------------------------------------------------- */

/* Sets a variable of the process environment unless it is set already.
   Called before the first library call, so that the start-up reads it. */
static void default_env(const char *name, const char *value) {
    if (getenv(name) == NULL) setenv(name, value, 1);
}

/* The directory of the running program, from /proc/self/exe. */
static int program_directory(char *buffer, size_t size) {
    const ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    char *slash;
    if (n <= 0) return -1;
    buffer[n] = '\0';
    slash = strrchr(buffer, '/');
    if (slash == NULL) return -1;
    *slash = '\0';
    return 0;
}

int main(int argc, char **argv) {
    static agent_t agent;
    static console_t console;
    char home[4096], text[4096], names[256];
    const char *value;
    configuration_t configuration;
    options_t options;
    uint32_t module = 0, size, trace_class = 0, status;
    void *entry = NULL;
    pthread_t console_thread;
    sigset_t waited;
    struct timespec started, ended;
    int32_t count = argc;
    int stop[2], signal_number;
    unsigned i;

    if (read_options(argc, argv, &options) != 0) {
        fprintf(stderr, "usage: %s [--dir DIR] [--serve SECONDS] [--background]\n", argv[0]);
        return 2;
    }
    if (mkdir(options.dir, 0700) != 0 && errno != EEXIST) {
        fprintf(stderr, "%s: cannot make %s: %s\n", argv[0], options.dir, strerror(errno));
        return 1;
    }

    /* In the background the agent is a child; the parent relays its output
       until the console answers and then ends. */
    if (options.background && go_to_background() != 0) return 1;

    /* The settings the environment file refers to, and the file itself:
       given to the process environment before the first library call, so
       that the start-up of the basic services reads them. */
    if (program_directory(home, sizeof home) != 0) {
        fprintf(stderr, "%s: cannot tell the program's directory\n", argv[0]);
        return 1;
    }
    setenv("AGENT_DIR", options.dir, 1);
    setenv("AGENT_HOME", home, 1);
    if ((size_t)snprintf(text, sizeof text, "%s/wxr-agent.env", home) >= sizeof text) {
        fprintf(stderr, "%s: the program's directory is too long\n", argv[0]);
        return 1;
    }
    default_env("WXR_ENVFILE", text);
    default_env("WXR_ACF1_PROGRAM", WXR_AGENT_CHECKER);

    /* SIGINT, SIGTERM and SIGUSR1 are taken by the main thread alone, when it
       waits; every thread made from here on inherits the mask. */
    sigemptyset(&waited);
    sigaddset(&waited, SIGINT);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &waited, NULL);

    BSS1_Main(&count, argv, "wxr-agent");
    say("wxr-agent on libwxr %s, in %s", WXR_VERSION_STRING, options.dir);
    value = BSS1_LocateEnv("WXR_ENVPATH");
    if (value != NULL && value[0] != '\0')
        say("environment file read: %s", value);
    else
        say("no environment file was read (WXR_ENVFILE is %s)", getenv("WXR_ENVFILE"));

    /* Tracing: the setting came from WXR_RAS1. */
    value = BSS1_LocateEnv("WXR_RAS1");
    say("trace setting (WXR_RAS1): %s", value != NULL ? value : "none");
    RAS1_QueryClass(&trace_class);
    size = sizeof names;
    RAS1_QueryClassName(trace_class, names, &size);
    say("default trace class: %s", trace_class != 0 ? names : "none");
    if (BSS1_ConfigQuery("WXR_RAS1_LOG", &value, NULL, &status) == STC1_Success && value != NULL &&
        value[0] != '\0')
        say("service log (WXR_RAS1_LOG): %s", value);
    else
        say("service log: standard output (no log file set is configured)");

    if (read_configuration(&configuration) != 0) return 1;
    say("configuration (XML): probe module \"%s\", %u samples %u ms apart, %u metrics",
        configuration.module, configuration.samples, configuration.interval_ms,
        configuration.metric_count);

    /* The probe, by its short name along CSV1_PATH. */
    status = CSV1_Load(&module, configuration.module);
    if (status != STC1_Success) {
        say("the probe module \"%s\" could not be loaded (%s)", configuration.module,
            status_name(status));
        return 1;
    }
    say("probe module \"%s\" loaded, found along %s", configuration.module,
        BSS1_GetEnv("CSV1_PATH=LD_LIBRARY_PATH", "the loader's own path"));

    /* Metrics: one tree item per metric, sampled by the probe. */
    if (THB1_Create(&agent.metrics.tree, compare_names, metric_name, NULL) != STC1_Success) {
        say("no memory for the metrics tree");
        return 1;
    }
    for (i = 0; i < configuration.metric_count; ++i) {
        THB1_handle_t cursor;
        strcpy(agent.metrics.items[i].name, configuration.metrics[i]);
        THB1_Insert(&agent.metrics.tree, &cursor, &agent.metrics.items[i], 0);
    }
    if (CSV1_Entry(module, "probe_metrics", &entry) == STC1_Success) {
        sample_probe(&configuration, ((probe_metrics_t)entry)(), &agent.metrics);
        say("metrics, in name order:");
        show_metrics(&agent.metrics, NULL);
    } else {
        say("the probe has no entry probe_metrics");
    }
    if (CSV1_Entry(module, "probe_fault", &entry) == STC1_Success) {
        const uint32_t raised = run_faulting_probe((probe_fault_t)entry);
        if (raised == PFM1_FAULT_SEGV)
            say("the probe's fault entry made a bad memory access; the protected region "
                "caught it (status 0x%X) and the agent goes on",
                raised);
        else
            say("the probe's fault entry ended with status 0x%X", raised);
    }

    check_logins(options.dir);
    register_command(&agent);

    /* The console, on a thread of its own until the stop descriptor is
       closed. */
    snprintf(console.path, sizeof console.path, "%s/console", options.dir);
    if (strlen(options.dir) + sizeof "/console" > sizeof console.path || pipe(stop) != 0) {
        say("the console's path is too long");
        return 1;
    }
    console.options.size = sizeof console.options;
    console.options.max_clients = 0;
    console.options.max_line = 0;
    console.options.stop = stop[0];

    agent.main_thread = pthread_self();
    clock_gettime(CLOCK_MONOTONIC, &started);
    if (pthread_create(&console_thread, NULL, serve, &console) != 0) {
        say("no thread for the console");
        return 1;
    }
    if (wait_for_console(console.path) != 0) {
        close(stop[1]);
        pthread_join(console_thread, NULL);
        say("the console could not be served on %s (%u)", console.path, console.result);
        return 1;
    }
    if (options.background) {
        /* The parent relays what the agent said so far and ends with this
           line; what the agent says from here on goes to a file of its
           directory, so that whoever started it is not held by its output. */
        snprintf(text, sizeof text, "%s/agent.out", options.dir);
        say(READY_TEXT " %ld; its console is %s for %u s, its output %s", (long)getpid(),
            console.path, options.serve_seconds, text);
        {
            const int out = open(text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) return 1;
            close(out);
        }
    } else {
        say("serving the console on %s for %u s (wxrctl %s ras1 log)", console.path,
            options.serve_seconds, console.path);
    }

    /* Serve until the time is up, an interrupt, or `agent stop`. */
    for (;;) {
        struct timespec now, timeout;
        int64_t left;
        clock_gettime(CLOCK_MONOTONIC, &now);
        left = ((int64_t)started.tv_sec + options.serve_seconds - now.tv_sec) * 1000000000 +
               (started.tv_nsec - now.tv_nsec);
        if (left <= 0) {
            signal_number = -1;
            break;
        }
        timeout.tv_sec = (time_t)(left / 1000000000);
        timeout.tv_nsec = (long)(left % 1000000000);
        signal_number = sigtimedwait(&waited, NULL, &timeout);
        if (signal_number >= 0 || errno != EINTR) break;
    }
    close(stop[1]);
    pthread_join(console_thread, NULL);
    clock_gettime(CLOCK_MONOTONIC, &ended);
    say("the console closed after %.1f s: %s",
        (double)(ended.tv_sec - started.tv_sec) + (double)(ended.tv_nsec - started.tv_nsec) / 1e9,
        signal_number < 0                                      ? "its time was up"
        : __atomic_load_n(&agent.stop_asked, __ATOMIC_ACQUIRE) ? "asked by agent stop"
        : signal_number == SIGINT                              ? "interrupted"
                                                               : "terminated");

    say("service log files:");
    show_log_files(options.dir);
    CSV1_Unload(module);
    THB1_Destroy(&agent.metrics.tree);
    say("done");
    return 0;
}
