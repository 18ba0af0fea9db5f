/* SPDX-License-Identifier: Apache-2.0 */
/* An outside program: includes the installed headers and links the installed
   library, through the CMake package or through pkg-config. Both give the
   two include forms: <wxr/bss1.h>, with the directory, and the short
   <thb1.h>. */
#include <stdio.h>
#include <string.h>

#include <wxr/bss1.h>
#include <thb1.h>
#include <xml1.h>

/* Text order by strcmp: "first" sorts before "second" because 'f' is less than 's'. */
static int32_t compare_texts(const void *a, const void *b) {
    return strcmp((const char *)a, (const char *)b);
}

/* The item serves as its own key, so the comparison works on the strings themselves. */
static const void *text_itself(const void *item) {
    return item;
}

static void count_element(void *user, const XML1_Char *name, const XML1_Char **atts) {
    (void)name;
    (void)atts;
    /* `user` is the pointer registered with XML1_SetUserData, here main's `elements`. */
    ++*(int *)user;
}

int main(void) {
    static char first[] = "first", second[] = "second";
    static const char doc[] = "<agent><probe id='1'/><probe id='2'/></agent>";
    const BSS1_build_info_t *info;
    const char *name = "";
    THB1_handle_t tree, cursor;
    void *item = NULL;
    int elements = 0;
    XML1_Parser parser;

    vzbld00(&info);
    STC1_GetName(STC1_Success, &name);
    if (THB1_Create(&tree, compare_texts, text_itself, NULL) != STC1_Success) return 1;
    /* Inserted against text order, so that reading `first` back shows sorting and not insertion
       order. */
    THB1_Insert(&tree, &cursor, second, 0);
    THB1_Insert(&tree, &cursor, first, 0);
    THB1_Reset(&tree, &cursor);
    THB1_Next(&cursor, &item);
    /* `item` stays usable below, since the strings are static arrays that outlive the tree. */
    THB1_Destroy(&tree);

    parser = XML1_ParserCreate(NULL);
    if (parser == NULL) return 1;
    XML1_SetUserData(parser, &elements);
    XML1_SetStartElementHandler(parser, count_element);
    /* The last argument marks this as the final piece of the document; on failure -1 replaces any
       partial count, so the exit test cannot pass. */
    if (XML1_Parse(parser, doc, (int)strlen(doc), 1) != XML1_STATUS_OK) elements = -1;
    XML1_ParserFree(parser);

    printf("installed libwxr %s (headers %d.%d.%d), thread %llu, first item \"%s\": %s; %s parsed "
           "%d elements\n",
           info->info_strings[16], WXR_VERSION_MAJOR, WXR_VERSION_MINOR, WXR_VERSION_PATCH,
           (unsigned long long)BSS1_ThreadID(), (const char *)item, name, XML1_ExpatVersion(),
           elements);
    /* Exit status 0 needs all three: library and header versions agree, the walk gave the very
       pointer `first`, and 3 start tags were counted (one agent, two probe). */
    return strcmp(info->info_strings[16], WXR_VERSION_STRING) == 0 && item == first && elements == 3
               ? 0
               : 1;
}
