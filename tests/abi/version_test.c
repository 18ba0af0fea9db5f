/* SPDX-License-Identifier: Apache-2.0 */
/* One version everywhere: the header's macros, the project version the build
   was configured with, what the library reports at run time, and the file
   name of the shared object that was loaded (the SONAME carries the ABI
   major, the file the release version). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bss1.h"

static int failures = 0;
#define CHECK_TEXT(actual, expected)                                                               \
    do {                                                                                           \
        if (strcmp((actual), (expected)) != 0) {                                                   \
            printf("%s:%d: \"%s\" is not \"%s\"\n", __FILE__, __LINE__, (actual), (expected));     \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash != NULL ? slash + 1 : path;
}

int main(void) {
    char version[32], file[64], soname[64], real[PATH_MAX];
    const BSS1_build_info_t *info = NULL;
    Dl_info where;

    snprintf(version, sizeof version, "%d.%d.%d", WXR_VERSION_MAJOR, WXR_VERSION_MINOR,
             WXR_VERSION_PATCH);
    CHECK_TEXT(version, WXR_VERSION_STRING);
    CHECK_TEXT(version, WXR_PROJECT_VERSION);

    vzbld00(&info);
    CHECK_TEXT(info->info_strings[16], version);

    /* The loader found the library by its SONAME; the name resolves to the
       file that carries the release version. */
    if (dladdr((void *)vzbld00, &where) == 0 || where.dli_fname == NULL ||
        realpath(where.dli_fname, real) == NULL) {
        printf("cannot find the file that holds vzbld00\n");
        return 1;
    }
    snprintf(soname, sizeof soname, "libwxr.so.%s", WXR_ABI_MAJOR);
    snprintf(file, sizeof file, "libwxr.so.%s", version);
    CHECK_TEXT(base_name(where.dli_fname), soname);
    CHECK_TEXT(base_name(real), file);

    if (failures == 0) printf("version %s: header, library and file agree\n", version);
    return failures == 0 ? 0 : 1;
}
