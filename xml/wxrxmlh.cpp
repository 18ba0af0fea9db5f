// SPDX-License-Identifier: Apache-2.0
// The handler setters. A handler's type equals expat's once its XML1_ types
// are paired (checked in internal.h), so expat calls it as it is.
#include "xml/internal.h"

using wxrxm::in;

// The two handlers go without in because their types name no paired type, which makes them the
// very types expat declares. Where a handler does mention a paired type, as in three setters
// below, leaving out in would not compile.
void XML1_SetElementHandler(XML1_Parser parser, XML1_StartElementHandler start,
                            XML1_EndElementHandler end) {
    XML_SetElementHandler(in(parser), start, end);
}

// Replaces the start handler and leaves the end handler as it was, unlike the call above, which
// sets both. A null handler turns the event off.
void XML1_SetStartElementHandler(XML1_Parser parser, XML1_StartElementHandler handler) {
    XML_SetStartElementHandler(in(parser), handler);
}

void XML1_SetEndElementHandler(XML1_Parser parser, XML1_EndElementHandler handler) {
    XML_SetEndElementHandler(in(parser), handler);
}

// The handler gets a pointer and a length, not a terminated string, and one run of text may arrive
// in several calls.
void XML1_SetCharacterDataHandler(XML1_Parser parser, XML1_CharacterDataHandler handler) {
    XML_SetCharacterDataHandler(in(parser), handler);
}

void XML1_SetProcessingInstructionHandler(XML1_Parser parser,
                                          XML1_ProcessingInstructionHandler handler) {
    XML_SetProcessingInstructionHandler(in(parser), handler);
}

void XML1_SetCommentHandler(XML1_Parser parser, XML1_CommentHandler handler) {
    XML_SetCommentHandler(in(parser), handler);
}

void XML1_SetCdataSectionHandler(XML1_Parser parser, XML1_StartCdataSectionHandler start,
                                 XML1_EndCdataSectionHandler end) {
    XML_SetCdataSectionHandler(in(parser), start, end);
}

void XML1_SetStartCdataSectionHandler(XML1_Parser parser, XML1_StartCdataSectionHandler start) {
    XML_SetStartCdataSectionHandler(in(parser), start);
}

void XML1_SetEndCdataSectionHandler(XML1_Parser parser, XML1_EndCdataSectionHandler end) {
    XML_SetEndCdataSectionHandler(in(parser), end);
}

// This and the next setter fill the same slot in the parser, so the later call wins. They differ
// in a side effect: this one stops the expansion of internal entities, and the other leaves it on.
void XML1_SetDefaultHandler(XML1_Parser parser, XML1_DefaultHandler handler) {
    XML_SetDefaultHandler(in(parser), handler);
}

void XML1_SetDefaultHandlerExpand(XML1_Parser parser, XML1_DefaultHandler handler) {
    XML_SetDefaultHandlerExpand(in(parser), handler);
}

void XML1_SetDoctypeDeclHandler(XML1_Parser parser, XML1_StartDoctypeDeclHandler start,
                                XML1_EndDoctypeDeclHandler end) {
    XML_SetDoctypeDeclHandler(in(parser), start, end);
}

void XML1_SetStartDoctypeDeclHandler(XML1_Parser parser, XML1_StartDoctypeDeclHandler start) {
    XML_SetStartDoctypeDeclHandler(in(parser), start);
}

void XML1_SetEndDoctypeDeclHandler(XML1_Parser parser, XML1_EndDoctypeDeclHandler end) {
    XML_SetEndDoctypeDeclHandler(in(parser), end);
}

void XML1_SetUnparsedEntityDeclHandler(XML1_Parser parser, XML1_UnparsedEntityDeclHandler handler) {
    XML_SetUnparsedEntityDeclHandler(in(parser), handler);
}

void XML1_SetNotationDeclHandler(XML1_Parser parser, XML1_NotationDeclHandler handler) {
    XML_SetNotationDeclHandler(in(parser), handler);
}

// These handlers are called only if the parser was made with namespace processing, through
// XML1_ParserCreateNS or a separator given to XML1_ParserCreate_MM.
void XML1_SetNamespaceDeclHandler(XML1_Parser parser, XML1_StartNamespaceDeclHandler start,
                                  XML1_EndNamespaceDeclHandler end) {
    XML_SetNamespaceDeclHandler(in(parser), start, end);
}

void XML1_SetStartNamespaceDeclHandler(XML1_Parser parser, XML1_StartNamespaceDeclHandler start) {
    XML_SetStartNamespaceDeclHandler(in(parser), start);
}

void XML1_SetEndNamespaceDeclHandler(XML1_Parser parser, XML1_EndNamespaceDeclHandler end) {
    XML_SetEndNamespaceDeclHandler(in(parser), end);
}

// The handler's result counts: zero makes the parse stop with an error.
void XML1_SetNotStandaloneHandler(XML1_Parser parser, XML1_NotStandaloneHandler handler) {
    XML_SetNotStandaloneHandler(in(parser), handler);
}

void XML1_SetExternalEntityRefHandler(XML1_Parser parser, XML1_ExternalEntityRefHandler handler) {
    // The handler's first parameter is an XML1_Parser, so its type differs from expat's in name
    // and needs in. The same function is then called with an XML_Parser, which has the same
    // representation.
    XML_SetExternalEntityRefHandler(in(parser), in(handler));
}

// Sets what the handler above receives in place of the parser as its first argument. A null arg
// brings the parser back.
void XML1_SetExternalEntityRefHandlerArg(XML1_Parser parser, void *arg) {
    XML_SetExternalEntityRefHandlerArg(in(parser), arg);
}

void XML1_SetSkippedEntityHandler(XML1_Parser parser, XML1_SkippedEntityHandler handler) {
    XML_SetSkippedEntityHandler(in(parser), handler);
}

void XML1_SetUnknownEncodingHandler(XML1_Parser parser, XML1_UnknownEncodingHandler handler,
                                    void *encodingHandlerData) {
    // The handler takes a pointer to XML1_Encoding, a paired record, hence in. encodingHandlerData
    // is handed to the handler untouched and is separate from the pointer set by XML1_SetUserData.
    XML_SetUnknownEncodingHandler(in(parser), in(handler), encodingHandlerData);
}

void XML1_SetElementDeclHandler(XML1_Parser parser, XML1_ElementDeclHandler eldecl) {
    // Converted because the handler receives an XML1_Content *. The model it gets belongs to the
    // handler's side, which releases it with XML1_FreeContentModel.
    XML_SetElementDeclHandler(in(parser), in(eldecl));
}

void XML1_SetAttlistDeclHandler(XML1_Parser parser, XML1_AttlistDeclHandler attdecl) {
    XML_SetAttlistDeclHandler(in(parser), attdecl);
}

void XML1_SetEntityDeclHandler(XML1_Parser parser, XML1_EntityDeclHandler handler) {
    XML_SetEntityDeclHandler(in(parser), handler);
}

void XML1_SetXmlDeclHandler(XML1_Parser parser, XML1_XmlDeclHandler xmldecl) {
    XML_SetXmlDeclHandler(in(parser), xmldecl);
}
