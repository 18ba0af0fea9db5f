/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The sample agent's probe: a module that wxr-agent loads at run time by its
 * short name ("probe", the file libprobe.so beside the agent). It measures
 * two figures of the process it is loaded into, read from /proc, and has an
 * entry that faults on purpose, so that the agent can show how a protected
 * region recovers from it.
 *
 * Entries: probe_metrics() gives the table of what it measures; probe_fault()
 * faults; wxrcs99 is called once by the module loader, right after the
 * module is loaded. The first two take no argument, so that an operator's
 * `csv1 link probe probe_metrics` calls them safely (`csv1 link probe
 * probe_fault` faults outside any protected region, and ends the agent).
 */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

static int loaded;

/* Called once by the module loader after the module is loaded. */
void wxrcs99(void) {
    loaded = 1;
}

/* The process's resident set, in pages (the second field of /proc/self/statm). */
static int resident_pages(uint64_t *value) {
    unsigned long size = 0, resident = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    int got;
    if (statm == NULL) return -1;
    got = fscanf(statm, "%lu %lu", &size, &resident);
    fclose(statm);
    if (got != 2) return -1;
    *value = resident;
    return 0;
}

/* The process's open file descriptors (the entries of /proc/self/fd, less
   the one this count itself holds open). */
static int open_files(uint64_t *value) {
    DIR *fds = opendir("/proc/self/fd");
    struct dirent *entry;
    uint64_t count = 0;
    if (fds == NULL) return -1;
    while ((entry = readdir(fds)) != NULL)
        if (entry->d_name[0] != '.') ++count;
    closedir(fds);
    *value = count > 0 ? count - 1 : 0;
    return 0;
}

/* One metric: its name and the function that measures it (0, or -1 when it
   cannot be read). The agent finds the metrics its configuration names. */
typedef struct probe_metric {
    const char *name;
    int (*sample)(uint64_t *value);
} probe_metric_t;

static int sample_resident_pages(uint64_t *value) {
    return loaded ? resident_pages(value) : -1;
}

static int sample_open_files(uint64_t *value) {
    return loaded ? open_files(value) : -1;
}

static const probe_metric_t metrics[] = {
    {"resident-pages", sample_resident_pages},
    {"open-files", sample_open_files},
    {NULL, NULL},
};

/* The metrics the probe measures, ended by a row of NULLs. */
const probe_metric_t *probe_metrics(void) {
    return metrics;
}

/* Writes through a null pointer: a fault that a protected region turns into
   a raised status. */
void probe_fault(void) {
    volatile int *nowhere = NULL;
    *nowhere = 1;
}
