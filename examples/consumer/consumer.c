/* SPDX-License-Identifier: Apache-2.0 */
/* An outside program: includes the installed headers and links the installed
   library. */
#include <stdio.h>
#include <string.h>

#include "bss1.h"
#include "xml1.h"

static void count_element(void *user, const XML1_Char *name, const XML1_Char **atts) {
    (void)name;
    (void)atts;
    ++*(int *)user;
}

int main(void) {
    static const char doc[] = "<agent><probe id='1'/><probe id='2'/></agent>";
    const BSS1_build_info_t *info;
    const char *name = "";
    int elements = 0;
    XML1_Parser parser = XML1_ParserCreate(NULL);

    vzbld00(&info);
    STC1_GetName(STC1_Success, &name);
    if (parser == NULL) return 1;
    XML1_SetUserData(parser, &elements);
    XML1_SetStartElementHandler(parser, count_element);
    if (XML1_Parse(parser, doc, (int)strlen(doc), 1) != XML1_STATUS_OK || elements != 3) {
        XML1_ParserFree(parser);
        return 1;
    }
    XML1_ParserFree(parser);
    printf("installed libwxr %s, thread %llu: %s; %s parsed %d elements\n", info->info_strings[16],
           (unsigned long long)BSS1_ThreadID(), name, XML1_ExpatVersion(), elements);
    return 0;
}
