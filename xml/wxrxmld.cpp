// SPDX-License-Identifier: Apache-2.0
// Parsing a document, and what a handler or the caller may ask the parser
// about the text it is at.
#include "xml/internal.h"

using wxrxm::in;
using wxrxm::out;

enum XML1_Status XML1_Parse(XML1_Parser parser, const char *s, int len, int isFinal) {
    // Only the parser and the status change type. After XML1_STATUS_ERROR the reason is read with
    // XML1_GetErrorCode.
    return out(XML_Parse(in(parser), s, len, isFinal));
}

// Gives space inside the parser, or null on failure. The caller writes at most len bytes there,
// then passes the number written to XML1_ParseBuffer, which therefore takes no text pointer.
void *XML1_GetBuffer(XML1_Parser parser, int len) {
    return XML_GetBuffer(in(parser), len);
}

enum XML1_Status XML1_ParseBuffer(XML1_Parser parser, int len, int isFinal) {
    return out(XML_ParseBuffer(in(parser), len, isFinal));
}

enum XML1_Error XML1_GetErrorCode(XML1_Parser parser) {
    return out(XML_GetErrorCode(in(parser)));
}

// Needs no out, as internal.h checks that XML1_Index and XML_Index are one type; the line and
// column calls rely on the same for XML1_Size.
XML1_Index XML1_GetCurrentByteIndex(XML1_Parser parser) {
    return XML_GetCurrentByteIndex(in(parser));
}

int XML1_GetCurrentByteCount(XML1_Parser parser) {
    return XML_GetCurrentByteCount(in(parser));
}

// The pointer leads into the parser's own buffer, so it must not be freed or kept for later.
const char *XML1_GetInputContext(XML1_Parser parser, int *offset, int *size) {
    return XML_GetInputContext(in(parser), offset, size);
}

XML1_Size XML1_GetCurrentLineNumber(XML1_Parser parser) {
    return XML_GetCurrentLineNumber(in(parser));
}

XML1_Size XML1_GetCurrentColumnNumber(XML1_Parser parser) {
    return XML_GetCurrentColumnNumber(in(parser));
}

int XML1_GetSpecifiedAttributeCount(XML1_Parser parser) {
    return XML_GetSpecifiedAttributeCount(in(parser));
}

int XML1_GetIdAttributeIndex(XML1_Parser parser) {
    return XML_GetIdAttributeIndex(in(parser));
}

void XML1_DefaultCurrent(XML1_Parser parser) {
    XML_DefaultCurrent(in(parser));
}
