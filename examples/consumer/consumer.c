/* SPDX-License-Identifier: Apache-2.0 */
/* An outside program: includes the installed headers and links the installed
   library, through the CMake package or through pkg-config. Both give the
   two include forms: <wxr/bss1.h>, with the directory, and the short
   <thb1.h>. */
#include <stdio.h>
#include <string.h>

#include <wxr/bss1.h>
#include <thb1.h>

static int32_t compare_texts(const void *a, const void *b) {
    return strcmp((const char *)a, (const char *)b);
}

static const void *text_itself(const void *item) {
    return item;
}

int main(void) {
    static char first[] = "first", second[] = "second";
    const BSS1_build_info_t *info;
    const char *name = "";
    THB1_handle_t tree, cursor;
    void *item = NULL;
    vzbld00(&info);
    STC1_GetName(STC1_Success, &name);
    if (THB1_Create(&tree, compare_texts, text_itself, NULL) != STC1_Success) return 1;
    THB1_Insert(&tree, &cursor, second, 0);
    THB1_Insert(&tree, &cursor, first, 0);
    THB1_Reset(&tree, &cursor);
    THB1_Next(&cursor, &item);
    printf("installed libwxr %s (headers %d.%d.%d), thread %llu, first item \"%s\": %s\n",
           info->info_strings[16], WXR_VERSION_MAJOR, WXR_VERSION_MINOR, WXR_VERSION_PATCH,
           (unsigned long long)BSS1_ThreadID(), (const char *)item, name);
    THB1_Destroy(&tree);
    return strcmp(info->info_strings[16], WXR_VERSION_STRING) == 0 && item == first ? 0 : 1;
}
