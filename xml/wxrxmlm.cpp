// SPDX-License-Identifier: Apache-2.0
// Memory through a parser's memory functions, and content models.
#include "xml/internal.h"

using wxrxm::in;

void XML1_FreeContentModel(XML1_Parser parser, XML1_Content *model) {
    XML_FreeContentModel(in(parser), in(model));
}

void *XML1_MemMalloc(XML1_Parser parser, size_t size) {
    return XML_MemMalloc(in(parser), size);
}

void *XML1_MemRealloc(XML1_Parser parser, void *ptr, size_t size) {
    return XML_MemRealloc(in(parser), ptr, size);
}

void XML1_MemFree(XML1_Parser parser, void *ptr) {
    XML_MemFree(in(parser), ptr);
}
