/* SPDX-License-Identifier: Apache-2.0 */
/* An outside program: includes the installed headers and links the installed
   library. */
#include <stdio.h>

#include "bss1.h"

int main(void) {
    const BSS1_build_info_t *info;
    const char *name = "";
    vzbld00(&info);
    STC1_GetName(STC1_Success, &name);
    printf("installed libwxr %s, thread %llu: %s\n", info->info_strings[16],
           (unsigned long long)BSS1_ThreadID(), name);
    return 0;
}
