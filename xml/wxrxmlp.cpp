// SPDX-License-Identifier: Apache-2.0
// Parsers: making, resetting and freeing them, and the settings made before
// a parse starts. Each call hands its arguments to expat's call unchanged.
#include "xml/internal.h"

using wxrxm::in;
using wxrxm::out;

// A null encoding leaves the choice to the document. The result is null when memory runs out, and
// out keeps it null.
XML1_Parser XML1_ParserCreate(const XML1_Char *encoding) {
    return out(XML_ParserCreate(encoding));
}

XML1_Parser XML1_ParserCreateNS(const XML1_Char *encoding, XML1_Char namespaceSeparator) {
    return out(XML_ParserCreateNS(encoding, namespaceSeparator));
}

XML1_Parser XML1_ParserCreate_MM(const XML1_Char *encoding,
                                 const XML1_Memory_Handling_Suite *memsuite,
                                 const XML1_Char *namespaceSeparator) {
    // in keeps the const of memsuite. The separator is a pointer here, unlike in
    // XML1_ParserCreateNS, so null can mean no namespace processing.
    return out(XML_ParserCreate_MM(encoding, in(memsuite), namespaceSeparator));
}

// Clears the handlers too, so they must be set again before the next parse.
XML1_Bool XML1_ParserReset(XML1_Parser parser, const XML1_Char *encoding) {
    return XML_ParserReset(in(parser), encoding);
}

enum XML1_Status XML1_SetEncoding(XML1_Parser parser, const XML1_Char *encoding) {
    return out(XML_SetEncoding(in(parser), encoding));
}

// The new parser is a separate object, to be freed with its own XML1_ParserFree call.
XML1_Parser XML1_ExternalEntityParserCreate(XML1_Parser parser, const XML1_Char *context,
                                            const XML1_Char *encoding) {
    return out(XML_ExternalEntityParserCreate(in(parser), context, encoding));
}

void XML1_ParserFree(XML1_Parser parser) {
    XML_ParserFree(in(parser));
}

void XML1_UseParserAsHandlerArg(XML1_Parser parser) {
    XML_UseParserAsHandlerArg(in(parser));
}

enum XML1_Error XML1_UseForeignDTD(XML1_Parser parser, XML1_Bool useDTD) {
    return out(XML_UseForeignDTD(in(parser), useDTD));
}

void XML1_SetReturnNSTriplet(XML1_Parser parser, int do_nst) {
    XML_SetReturnNSTriplet(in(parser), do_nst);
}

void XML1_SetUserData(XML1_Parser parser, void *userData) {
    XML_SetUserData(in(parser), userData);
}

// expat keeps its own copy of base, so the caller's string may go away afterwards; XML1_GetBase
// returns that copy, which the caller must not free.
enum XML1_Status XML1_SetBase(XML1_Parser parser, const XML1_Char *base) {
    return out(XML_SetBase(in(parser), base));
}

const XML1_Char *XML1_GetBase(XML1_Parser parser) {
    return XML_GetBase(in(parser));
}

int XML1_SetParamEntityParsing(XML1_Parser parser, enum XML1_ParamEntityParsing parsing) {
    // The result is a plain int, zero when the call comes after parsing has begun.
    return XML_SetParamEntityParsing(in(parser), in(parsing));
}
