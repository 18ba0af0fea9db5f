// SPDX-License-Identifier: Apache-2.0
// The print call: the format engine with the arguments given directly.
#include "format/internal.h"

uint32_t BSS1_PrintFormat(BSS1_format_t *stream, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const uint32_t status = BSS1_ProcessFormat(stream, format, arguments);
    va_end(arguments);
    return status;
}
