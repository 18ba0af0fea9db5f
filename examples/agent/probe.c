/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The sample agent's probe: a module that wxr-agent loads at run time by its
 * short name ("probe", the file libprobe.so beside the agent). It measures
 * two figures of the process it is loaded into, read from /proc, and has an
 * entry that faults on purpose, so that the agent can show how a protected
 * region recovers from it.
 *
 * Entries: probe_sample(metric, &value), probe_fault(); and wxrcs99, which
 * the module loader calls once, right after the module is loaded.
 */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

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

/* Measures `metric` into *value: 0, or -1 for a metric the probe does not
   know or cannot read (also before the loader initialised the module). */
int probe_sample(const char *metric, uint64_t *value) {
    if (!loaded || metric == NULL || value == NULL) return -1;
    if (strcmp(metric, "resident-pages") == 0) return resident_pages(value);
    if (strcmp(metric, "open-files") == 0) return open_files(value);
    return -1;
}

/* Writes through a null pointer: a fault that a protected region turns into
   a raised status. */
void probe_fault(void) {
    volatile int *nowhere = NULL;
    *nowhere = 1;
}
