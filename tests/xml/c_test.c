/* SPDX-License-Identifier: Apache-2.0 */
/* xml1.h on its own, from C: a document parsed through XML1_ calls. */
#include "xml1.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;
/* A failed check is printed and counted instead of ending the program, so the later checks still
   run and main turns the count into the exit status. The do/while makes the macro a single
   statement that takes a semicolon. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                        \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

typedef struct tally {
    int depth, max_depth, elements;
    /* Not zero-terminated: text_len says how much is filled, so comparisons go by length. */
    char text[64];
    size_t text_len;
} tally_t;

static void start(void *user, const XML1_Char *name, const XML1_Char **atts) {
    tally_t *t = (tally_t *)user;
    (void)name;
    (void)atts;
    ++t->elements;
    /* The depth is raised before it is compared, so the root counts as depth 1 and its children as
       2. */
    if (++t->depth > t->max_depth) t->max_depth = t->depth;
}

static void end(void *user, const XML1_Char *name) {
    (void)name;
    --((tally_t *)user)->depth;
}

static void text(void *user, const XML1_Char *s, int len) {
    tally_t *t = (tally_t *)user;
    /* A piece that would fill or overrun the buffer is dropped whole, which keeps text_len below
       64. */
    if (t->text_len + (size_t)len < sizeof t->text) {
        memcpy(t->text + t->text_len, s, (size_t)len);
        t->text_len += (size_t)len;
    }
}

int main(void) {
    static const char doc[] = "<?xml version='1.0'?>\n<a x='1'><b>hi</b><c/><b>!</b></a>\n";
    static const char bad[] = "<a>\n  <b></a>";
    tally_t t;
    XML1_Parser p;
    XML1_Expat_Version v;

    memset(&t, 0, sizeof t);
    p = XML1_ParserCreate(NULL);
    CHECK(p != NULL);
    XML1_SetUserData(p, &t);
    CHECK(XML1_GetUserData(p) == &t);
    XML1_SetElementHandler(p, start, end);
    XML1_SetCharacterDataHandler(p, text);
    CHECK(XML1_Parse(p, doc, (int)strlen(doc), 1) == XML1_STATUS_OK);
    /* a, b, c and the second b make four starts, and the matching ends bring the depth back to
       zero. */
    CHECK(t.elements == 4 && t.max_depth == 2 && t.depth == 0);
    CHECK(t.text_len == 3 && memcmp(t.text, "hi!", 3) == 0);
    CHECK(XML1_GetErrorCode(p) == XML1_ERROR_NONE);

    CHECK(XML1_ParserReset(p, NULL) == XML1_TRUE);
    CHECK(XML1_Parse(p, bad, (int)strlen(bad), 1) == XML1_STATUS_ERROR);
    CHECK(XML1_GetErrorCode(p) == XML1_ERROR_TAG_MISMATCH);
    CHECK(strcmp(XML1_ErrorString(XML1_GetErrorCode(p)), "mismatched tag") == 0);
    CHECK(XML1_GetErrorLineNumber(p) == 2 && XML1_GetErrorColumnNumber(p) == 7);
    XML1_ParserFree(p);

    v = XML1_ExpatVersionInfo();
    CHECK(v.major >= 2 && strncmp(XML1_ExpatVersion(), "expat_", 6) == 0);

    if (failures == 0) printf("XML1 from C: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
