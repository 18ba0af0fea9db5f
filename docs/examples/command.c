/* SPDX-License-Identifier: Apache-2.0 */
/* docs/examples/command.c: a first management command, run on a console. */
#include <crf1.h>
#include <stdio.h>
#include <string.h>

/* The handler of "hello greet": its output goes to the console's stream. */
static uint32_t greet(LEX1_list_t *arguments, BSS1_format_t *stream, CRF1_context_t *context) {
    LEX1_arg_t *name[1];
    uint32_t count = 1, none = 0;
    (void)context;
    /* One positional argument, no keywords; LEX1_Parse reports anything else. */
    const uint32_t rc =
        LEX1_Parse(stream, arguments, LEX1_PARSE_ALL, 1, &count, name, 0, &none, NULL, NULL);
    if (rc != LEX1_Success) return rc;
    BSS1_PrintFormat(stream, "Hello, %s\n", name[0]->data.text);
    return 0;
}

int main(int argc, char **argv) {
    const char *line = argc > 1 ? argv[1] : "hello greet world";
    uint32_t manager, console;
    char text[512];
    uint64_t n;
    if (CRF1_Register(&manager, NULL, NULL, "hello", 0, "A first command", 0) != CRF1_Success ||
        CRF1_Subcommand(manager, greet, NULL, "greet", 0, "Greet someone", 0) != CRF1_Success ||
        CRF1_New(&console, NULL) != CRF1_Success)
        return 1;
    const uint32_t rc = CRF1_Execute(console, line, strlen(line), NULL);
    while (CRF1_Fetch(console, text, sizeof text, &n) == CRF1_Success)
        fwrite(text, 1, n, stdout);
    CRF1_Delete(console);
    CRF1_Unregister(manager);
    /* A line's result is its last subcommand's; 1 when no command was found. */
    return rc == CRF1_NotFound || rc == CRF1_Ambiguous ? 1 : 0;
}
