/* SPDX-License-Identifier: Apache-2.0 */
/*
 * xml1.h - the expat XML parser under XML1_ names.
 *
 * Each XML1_ function is expat's function of the same name with the prefix
 * XML_, with the same arguments, result and behaviour; the types, handler
 * types and constants below are expat's under XML1_ names, and the library
 * checks when it is built that each has exactly the layout, values and
 * function type of expat's own. A caller includes this header only, and
 * ports code written for expat by changing the prefix:
 *
 *     static void start(void *user, const XML1_Char *name, const XML1_Char **atts);
 *
 *     XML1_Parser p = XML1_ParserCreate(NULL);
 *     XML1_SetUserData(p, &state);
 *     XML1_SetStartElementHandler(p, start);
 *     if (XML1_Parse(p, text, (int)len, 1) == XML1_STATUS_ERROR)
 *         report(XML1_ErrorString(XML1_GetErrorCode(p)), XML1_GetCurrentLineNumber(p));
 *     XML1_ParserFree(p);
 *
 * Unlike the rest of the library, this family keeps expat's own C types
 * (int, long, unsigned long) and result conventions (XML1_Status, XML1_Error,
 * a null parser when out of memory): they are expat's ABI, passed through
 * unchanged. Characters are UTF-8 (XML1_Char is char). A parser must not be
 * used by two threads at once; distinct parsers are independent. Handlers run
 * on the thread that calls XML1_Parse or XML1_ParseBuffer, inside that call.
 */
#ifndef XML1_H
#define XML1_H

#include "wxrdefs.h"

WXR_BEGIN_DECLS

/* ---- Types and constants ---------------------------------------------- */

/* A parser, made by one of the create calls and freed by XML1_ParserFree. */
struct XML1_ParserStruct;
typedef struct XML1_ParserStruct *XML1_Parser;

/* Document text as handlers receive it (UTF-8), and the library's own texts. */
typedef char XML1_Char;
typedef char XML1_LChar;
/* Byte positions in the input, and line and column numbers. */
typedef long XML1_Index;
typedef unsigned long XML1_Size;

typedef unsigned char XML1_Bool;
#define XML1_TRUE ((XML1_Bool)1)
#define XML1_FALSE ((XML1_Bool)0)

/* Result of the parse calls and of the setters that can fail. */
enum XML1_Status { XML1_STATUS_ERROR = 0, XML1_STATUS_OK = 1, XML1_STATUS_SUSPENDED = 2 };

/* The error codes, in expat's order and with expat's values (X(name) gives
   XML1_ERROR_name); XML1_ErrorString names each. */
#define XML1_ERROR_MAP(X)                                                                          \
    X(NONE)                                                                                        \
    X(NO_MEMORY)                                                                                   \
    X(SYNTAX)                                                                                      \
    X(NO_ELEMENTS)                                                                                 \
    X(INVALID_TOKEN)                                                                               \
    X(UNCLOSED_TOKEN)                                                                              \
    X(PARTIAL_CHAR)                                                                                \
    X(TAG_MISMATCH)                                                                                \
    X(DUPLICATE_ATTRIBUTE)                                                                         \
    X(JUNK_AFTER_DOC_ELEMENT)                                                                      \
    X(PARAM_ENTITY_REF)                                                                            \
    X(UNDEFINED_ENTITY)                                                                            \
    X(RECURSIVE_ENTITY_REF)                                                                        \
    X(ASYNC_ENTITY)                                                                                \
    X(BAD_CHAR_REF)                                                                                \
    X(BINARY_ENTITY_REF)                                                                           \
    X(ATTRIBUTE_EXTERNAL_ENTITY_REF)                                                               \
    X(MISPLACED_XML_PI)                                                                            \
    X(UNKNOWN_ENCODING)                                                                            \
    X(INCORRECT_ENCODING)                                                                          \
    X(UNCLOSED_CDATA_SECTION)                                                                      \
    X(EXTERNAL_ENTITY_HANDLING)                                                                    \
    X(NOT_STANDALONE)                                                                              \
    X(UNEXPECTED_STATE)                                                                            \
    X(ENTITY_DECLARED_IN_PE)                                                                       \
    X(FEATURE_REQUIRES_XML_DTD)                                                                    \
    X(CANT_CHANGE_FEATURE_ONCE_PARSING)                                                            \
    X(UNBOUND_PREFIX)                                                                              \
    X(UNDECLARING_PREFIX)                                                                          \
    X(INCOMPLETE_PE)                                                                               \
    X(XML_DECL)                                                                                    \
    X(TEXT_DECL)                                                                                   \
    X(PUBLICID)                                                                                    \
    X(SUSPENDED)                                                                                   \
    X(NOT_SUSPENDED)                                                                               \
    X(ABORTED)                                                                                     \
    X(FINISHED)                                                                                    \
    X(SUSPEND_PE)                                                                                  \
    X(RESERVED_PREFIX_XML)                                                                         \
    X(RESERVED_PREFIX_XMLNS)                                                                       \
    X(RESERVED_NAMESPACE_URI)                                                                      \
    X(INVALID_ARGUMENT)                                                                            \
    X(NO_BUFFER)                                                                                   \
    X(AMPLIFICATION_LIMIT_BREACH)

#define XML1_ERROR_ENUMERATOR(name) XML1_ERROR_##name,
enum XML1_Error { XML1_ERROR_MAP(XML1_ERROR_ENUMERATOR) };
#undef XML1_ERROR_ENUMERATOR

/* Content models of element declarations. EMPTY and ANY have no children;
   MIXED has NAME children; NAME has a name; CHOICE and SEQ have children. */
enum XML1_Content_Type {
    XML1_CTYPE_EMPTY = 1,
    XML1_CTYPE_ANY,
    XML1_CTYPE_MIXED,
    XML1_CTYPE_NAME,
    XML1_CTYPE_CHOICE,
    XML1_CTYPE_SEQ
};

enum XML1_Content_Quant { XML1_CQUANT_NONE, XML1_CQUANT_OPT, XML1_CQUANT_REP, XML1_CQUANT_PLUS };

/* One node of a content model; the whole model is one block that the caller
   frees with XML1_FreeContentModel. */
typedef struct XML1_cp XML1_Content;
struct XML1_cp {
    enum XML1_Content_Type type;
    enum XML1_Content_Quant quant;
    XML1_Char *name;
    unsigned int numchildren;
    XML1_Content *children;
};

/* The memory functions a parser made by XML1_ParserCreate_MM uses for all
   its memory (NULL as the record: the C library's). */
typedef struct {
    void *(*malloc_fcn)(size_t size);
    void *(*realloc_fcn)(void *ptr, size_t size);
    void (*free_fcn)(void *ptr);
} XML1_Memory_Handling_Suite;

/* What an unknown-encoding handler fills in: map[b] >= 0 is the character
   byte b encodes, -1 a malformed byte, -n the first byte of an n-byte
   sequence that convert(data, s) decodes (-1 if malformed); release(data),
   if set, is called when the parser is done with the encoding. */
typedef struct {
    int map[256];
    void *data;
    int (*convert)(void *data, const char *s);
    void (*release)(void *data);
} XML1_Encoding;

/* Which parameter entities (and external DTD subset) are read through the
   external entity handler. */
enum XML1_ParamEntityParsing {
    XML1_PARAM_ENTITY_PARSING_NEVER,
    XML1_PARAM_ENTITY_PARSING_UNLESS_STANDALONE,
    XML1_PARAM_ENTITY_PARSING_ALWAYS
};

typedef struct {
    int major;
    int minor;
    int micro;
} XML1_Expat_Version;

/* Compile-time features of the expat in use, as listed by
   XML1_GetFeatureList (the list ends with XML1_FEATURE_END). */
enum XML1_FeatureEnum {
    XML1_FEATURE_END = 0,
    XML1_FEATURE_UNICODE,
    XML1_FEATURE_UNICODE_WCHAR_T,
    XML1_FEATURE_DTD,
    XML1_FEATURE_CONTEXT_BYTES,
    XML1_FEATURE_MIN_SIZE,
    XML1_FEATURE_SIZEOF_XML_CHAR,
    XML1_FEATURE_SIZEOF_XML_LCHAR,
    XML1_FEATURE_NS,
    XML1_FEATURE_LARGE_SIZE,
    XML1_FEATURE_ATTR_INFO,
    XML1_FEATURE_BILLION_LAUGHS_ATTACK_PROTECTION_MAXIMUM_AMPLIFICATION_DEFAULT,
    XML1_FEATURE_BILLION_LAUGHS_ATTACK_PROTECTION_ACTIVATION_THRESHOLD_DEFAULT
};

typedef struct {
    enum XML1_FeatureEnum feature;
    const XML1_LChar *name;
    long int value;
} XML1_Feature;

/* ---- Handler types ------------------------------------------------------
   The first argument is the user data (XML1_SetUserData), or the parser
   after XML1_UseParserAsHandlerArg. Texts passed with a length are not
   terminated; all others are. */

/* An element declaration; the handler owns `model` (XML1_FreeContentModel). */
typedef void (*XML1_ElementDeclHandler)(void *userData, const XML1_Char *name, XML1_Content *model);
/* One attribute of an ATTLIST declaration; dflt is NULL for #IMPLIED and
   #REQUIRED, isrequired is true for #REQUIRED and #FIXED. */
typedef void (*XML1_AttlistDeclHandler)(void *userData, const XML1_Char *elname,
                                        const XML1_Char *attname, const XML1_Char *att_type,
                                        const XML1_Char *dflt, int isrequired);
/* XML and text declarations (version NULL for a text declaration);
   standalone is -1 absent, 0 "no", 1 "yes". */
typedef void (*XML1_XmlDeclHandler)(void *userData, const XML1_Char *version,
                                    const XML1_Char *encoding, int standalone);
/* atts holds name, value pairs and ends with NULL. */
typedef void (*XML1_StartElementHandler)(void *userData, const XML1_Char *name,
                                         const XML1_Char **atts);
typedef void (*XML1_EndElementHandler)(void *userData, const XML1_Char *name);
typedef void (*XML1_CharacterDataHandler)(void *userData, const XML1_Char *s, int len);
typedef void (*XML1_ProcessingInstructionHandler)(void *userData, const XML1_Char *target,
                                                  const XML1_Char *data);
typedef void (*XML1_CommentHandler)(void *userData, const XML1_Char *data);
typedef void (*XML1_StartCdataSectionHandler)(void *userData);
typedef void (*XML1_EndCdataSectionHandler)(void *userData);
/* Document text that no other handler reports, as it stands in the input. */
typedef void (*XML1_DefaultHandler)(void *userData, const XML1_Char *s, int len);
typedef void (*XML1_StartDoctypeDeclHandler)(void *userData, const XML1_Char *doctypeName,
                                             const XML1_Char *sysid, const XML1_Char *pubid,
                                             int has_internal_subset);
typedef void (*XML1_EndDoctypeDeclHandler)(void *userData);
/* Entity declarations: value (with value_length) for internal entities,
   systemId for external ones, notationName for unparsed ones. */
typedef void (*XML1_EntityDeclHandler)(void *userData, const XML1_Char *entityName,
                                       int is_parameter_entity, const XML1_Char *value,
                                       int value_length, const XML1_Char *base,
                                       const XML1_Char *systemId, const XML1_Char *publicId,
                                       const XML1_Char *notationName);
typedef void (*XML1_UnparsedEntityDeclHandler)(void *userData, const XML1_Char *entityName,
                                               const XML1_Char *base, const XML1_Char *systemId,
                                               const XML1_Char *publicId,
                                               const XML1_Char *notationName);
typedef void (*XML1_NotationDeclHandler)(void *userData, const XML1_Char *notationName,
                                         const XML1_Char *base, const XML1_Char *systemId,
                                         const XML1_Char *publicId);
/* Namespace declarations (prefix NULL for xmlns=, uri NULL for xmlns=""),
   reported around the element's start and end. */
typedef void (*XML1_StartNamespaceDeclHandler)(void *userData, const XML1_Char *prefix,
                                               const XML1_Char *uri);
typedef void (*XML1_EndNamespaceDeclHandler)(void *userData, const XML1_Char *prefix);
/* A document that is not standalone; XML1_STATUS_ERROR stops the parse with
   XML1_ERROR_NOT_STANDALONE. */
typedef int (*XML1_NotStandaloneHandler)(void *userData);
/* A reference to an external entity (context NULL for a parameter entity).
   The first argument is the referring parser, or the value given to
   XML1_SetExternalEntityRefHandlerArg. XML1_STATUS_ERROR stops the parse
   with XML1_ERROR_EXTERNAL_ENTITY_HANDLING. */
typedef int (*XML1_ExternalEntityRefHandler)(XML1_Parser parser, const XML1_Char *context,
                                             const XML1_Char *base, const XML1_Char *systemId,
                                             const XML1_Char *publicId);
/* An entity reference that was not expanded. */
typedef void (*XML1_SkippedEntityHandler)(void *userData, const XML1_Char *entityName,
                                          int is_parameter_entity);
/* An encoding the parser does not know: fill *info and return
   XML1_STATUS_OK, or return XML1_STATUS_ERROR. */
typedef int (*XML1_UnknownEncodingHandler)(void *encodingHandlerData, const XML1_Char *name,
                                           XML1_Encoding *info);

/* ---- Parsers ------------------------------------------------------------ */

/* Makes a parser; encoding (or NULL) is the one given by the outside
   protocol. NULL when out of memory. */
WXR_API XML1_Parser XML1_ParserCreate(const XML1_Char *encoding);
/* Makes a namespace-processing parser: expanded names are the URI,
   namespaceSeparator and the local part. NULL when out of memory. */
WXR_API XML1_Parser XML1_ParserCreateNS(const XML1_Char *encoding, XML1_Char namespaceSeparator);
/* Makes a parser that takes all its memory from memsuite (NULL: the C
   library's); with namespaceSeparator non-NULL, a namespace parser. */
WXR_API XML1_Parser XML1_ParserCreate_MM(const XML1_Char *encoding,
                                         const XML1_Memory_Handling_Suite *memsuite,
                                         const XML1_Char *namespaceSeparator);
/* Makes the parser new for another document, keeping its memory, namespace
   setting and unknown-encoding handler; clears all other handlers. */
WXR_API XML1_Bool XML1_ParserReset(XML1_Parser parser, const XML1_Char *encoding);
/* Sets the outside encoding, as the create calls do; refused with
   XML1_STATUS_ERROR while a parse is under way. */
WXR_API enum XML1_Status XML1_SetEncoding(XML1_Parser parser, const XML1_Char *encoding);
/* Makes a parser for an external entity, from within (or after) the external
   entity handler of `parser`: context as the handler received it, NULL for
   a parameter entity. Inherits handlers and user data; NULL when out of
   memory. Freed with XML1_ParserFree, before `parser` is. */
WXR_API XML1_Parser XML1_ExternalEntityParserCreate(XML1_Parser parser, const XML1_Char *context,
                                                    const XML1_Char *encoding);
/* Frees the parser and all it holds; NULL is ignored. */
WXR_API void XML1_ParserFree(XML1_Parser parser);
/* Handlers receive the parser in place of the user data. */
WXR_API void XML1_UseParserAsHandlerArg(XML1_Parser parser);
/* Behave as if the document had an external DTD subset (read through the
   external entity handler with a NULL systemId). Set before parsing: while
   a parse is under way, XML1_ERROR_CANT_CHANGE_FEATURE_ONCE_PARSING. */
WXR_API enum XML1_Error XML1_UseForeignDTD(XML1_Parser parser, XML1_Bool useDTD);
/* With a namespace parser, prefixed names come as URI, local part and prefix
   (separated by the separator). Before parsing only. */
WXR_API void XML1_SetReturnNSTriplet(XML1_Parser parser, int do_nst);
/* The value handlers receive as their first argument. */
WXR_API void XML1_SetUserData(XML1_Parser parser, void *userData);
/* Sets (copies) the base passed to declaration and external entity
   handlers; XML1_STATUS_ERROR when out of memory. */
WXR_API enum XML1_Status XML1_SetBase(XML1_Parser parser, const XML1_Char *base);
/* The base set by XML1_SetBase, or NULL; owned by the parser. */
WXR_API const XML1_Char *XML1_GetBase(XML1_Parser parser);
/* In a start-element handler: the number of atts entries (two per attribute)
   that were given in the tag rather than defaulted; -1 for a NULL parser. */
WXR_API int XML1_GetSpecifiedAttributeCount(XML1_Parser parser);
/* In a start-element handler: the atts index of the ID attribute, or -1. */
WXR_API int XML1_GetIdAttributeIndex(XML1_Parser parser);

/* ---- Handlers ------------------------------------------------------------
   Each setter replaces the handler(s) it names; NULL removes one. */

/* Sets the start-element and end-element handlers. */
WXR_API void XML1_SetElementHandler(XML1_Parser parser, XML1_StartElementHandler start,
                                    XML1_EndElementHandler end);
/* Sets the start-element handler alone. */
WXR_API void XML1_SetStartElementHandler(XML1_Parser parser, XML1_StartElementHandler handler);
/* Sets the end-element handler alone. */
WXR_API void XML1_SetEndElementHandler(XML1_Parser parser, XML1_EndElementHandler handler);
/* Sets the character data handler; a text may come in several calls. */
WXR_API void XML1_SetCharacterDataHandler(XML1_Parser parser, XML1_CharacterDataHandler handler);
/* Sets the processing instruction handler. */
WXR_API void XML1_SetProcessingInstructionHandler(XML1_Parser parser,
                                                  XML1_ProcessingInstructionHandler handler);
/* Sets the comment handler. */
WXR_API void XML1_SetCommentHandler(XML1_Parser parser, XML1_CommentHandler handler);
/* Sets the handlers of the start and the end of a CDATA section. */
WXR_API void XML1_SetCdataSectionHandler(XML1_Parser parser, XML1_StartCdataSectionHandler start,
                                         XML1_EndCdataSectionHandler end);
/* Sets the start-of-CDATA handler alone. */
WXR_API void XML1_SetStartCdataSectionHandler(XML1_Parser parser,
                                              XML1_StartCdataSectionHandler start);
/* Sets the end-of-CDATA handler alone. */
WXR_API void XML1_SetEndCdataSectionHandler(XML1_Parser parser, XML1_EndCdataSectionHandler end);
/* Sets the default handler and stops internal entities from being expanded:
   their references go to the default (or skipped-entity) handler. */
WXR_API void XML1_SetDefaultHandler(XML1_Parser parser, XML1_DefaultHandler handler);
/* Sets the default handler and keeps internal entities expanded. */
WXR_API void XML1_SetDefaultHandlerExpand(XML1_Parser parser, XML1_DefaultHandler handler);
/* Sets the handlers of the start and the end of the DOCTYPE declaration. */
WXR_API void XML1_SetDoctypeDeclHandler(XML1_Parser parser, XML1_StartDoctypeDeclHandler start,
                                        XML1_EndDoctypeDeclHandler end);
/* Sets the start-of-DOCTYPE handler alone. */
WXR_API void XML1_SetStartDoctypeDeclHandler(XML1_Parser parser,
                                             XML1_StartDoctypeDeclHandler start);
/* Sets the end-of-DOCTYPE handler alone. */
WXR_API void XML1_SetEndDoctypeDeclHandler(XML1_Parser parser, XML1_EndDoctypeDeclHandler end);
/* Superseded by the entity declaration handler; kept for older callers. */
WXR_API void XML1_SetUnparsedEntityDeclHandler(XML1_Parser parser,
                                               XML1_UnparsedEntityDeclHandler handler);
/* Sets the notation declaration handler. */
WXR_API void XML1_SetNotationDeclHandler(XML1_Parser parser, XML1_NotationDeclHandler handler);
/* Sets the handlers of the start and the end of a namespace declaration's scope. */
WXR_API void XML1_SetNamespaceDeclHandler(XML1_Parser parser, XML1_StartNamespaceDeclHandler start,
                                          XML1_EndNamespaceDeclHandler end);
/* Sets the start-of-namespace handler alone. */
WXR_API void XML1_SetStartNamespaceDeclHandler(XML1_Parser parser,
                                               XML1_StartNamespaceDeclHandler start);
/* Sets the end-of-namespace handler alone. */
WXR_API void XML1_SetEndNamespaceDeclHandler(XML1_Parser parser, XML1_EndNamespaceDeclHandler end);
/* Sets the handler asked whether a document that is not standalone may go on. */
WXR_API void XML1_SetNotStandaloneHandler(XML1_Parser parser, XML1_NotStandaloneHandler handler);
/* Sets the handler of references to external entities. */
WXR_API void XML1_SetExternalEntityRefHandler(XML1_Parser parser,
                                              XML1_ExternalEntityRefHandler handler);
/* A non-NULL arg is passed to the external entity handler in place of the
   parser. */
WXR_API void XML1_SetExternalEntityRefHandlerArg(XML1_Parser parser, void *arg);
/* Sets the handler of entity references that are not expanded. */
WXR_API void XML1_SetSkippedEntityHandler(XML1_Parser parser, XML1_SkippedEntityHandler handler);
/* encodingHandlerData is passed to the handler as its first argument. */
WXR_API void XML1_SetUnknownEncodingHandler(XML1_Parser parser, XML1_UnknownEncodingHandler handler,
                                            void *encodingHandlerData);
/* Sets the element declaration handler. */
WXR_API void XML1_SetElementDeclHandler(XML1_Parser parser, XML1_ElementDeclHandler eldecl);
/* Sets the attribute list declaration handler, called once per attribute. */
WXR_API void XML1_SetAttlistDeclHandler(XML1_Parser parser, XML1_AttlistDeclHandler attdecl);
/* Sets the entity declaration handler. */
WXR_API void XML1_SetEntityDeclHandler(XML1_Parser parser, XML1_EntityDeclHandler handler);
/* Sets the handler of the XML and text declarations. */
WXR_API void XML1_SetXmlDeclHandler(XML1_Parser parser, XML1_XmlDeclHandler xmldecl);

/* Which parameter entities to read; set before parsing. 0 when refused
   (a parse is under way, or expat lacks DTD support), else non-zero. */
WXR_API int XML1_SetParamEntityParsing(XML1_Parser parser, enum XML1_ParamEntityParsing parsing);

/* ---- Parsing ------------------------------------------------------------ */

/* Parses the next len bytes of the document; the last call has isFinal
   true (len may be 0). XML1_STATUS_ERROR on a fatal error
   (XML1_GetErrorCode tells which). */
WXR_API enum XML1_Status XML1_Parse(XML1_Parser parser, const char *s, int len, int isFinal);
/* A buffer of at least len bytes owned by the parser, for the next
   XML1_ParseBuffer to read without a copy; NULL when out of memory. */
WXR_API void *XML1_GetBuffer(XML1_Parser parser, int len);
/* Parses the first len bytes of the buffer from XML1_GetBuffer. */
WXR_API enum XML1_Status XML1_ParseBuffer(XML1_Parser parser, int len, int isFinal);
/* The error of the last failed parse call, XML1_ERROR_NONE if none. */
WXR_API enum XML1_Error XML1_GetErrorCode(XML1_Parser parser);

/* Where the parser is: in a handler, at the start of the text that caused
   the event; after a failed parse, where the error was found; else just past
   the last event. Byte index -1, line and column 0 when not known. */
WXR_API XML1_Index XML1_GetCurrentByteIndex(XML1_Parser parser);
/* In a handler: the bytes of input of the current event (0 inside an
   internal entity). */
WXR_API int XML1_GetCurrentByteCount(XML1_Parser parser);
/* In a handler: the parser's input buffer, with the current position in
   *offset and the number of bytes in *size; NULL when not parsing. The text
   is valid only until the handler returns. */
WXR_API const char *XML1_GetInputContext(XML1_Parser parser, int *offset, int *size);
/* Line numbers count from 1, columns from 0. */
WXR_API XML1_Size XML1_GetCurrentLineNumber(XML1_Parser parser);
WXR_API XML1_Size XML1_GetCurrentColumnNumber(XML1_Parser parser);

/* In a start- or end-element, processing-instruction or character-data
   handler: passes the markup of the current event to the default handler. */
WXR_API void XML1_DefaultCurrent(XML1_Parser parser);

/* ---- Memory ------------------------------------------------------------- */

/* Frees a content model given to an element declaration handler. */
WXR_API void XML1_FreeContentModel(XML1_Parser parser, XML1_Content *model);
/* Memory from the parser's memory functions (those given to
   XML1_ParserCreate_MM, else the C library's), freed with XML1_MemFree. */
WXR_API void *XML1_MemMalloc(XML1_Parser parser, size_t size);
WXR_API void *XML1_MemRealloc(XML1_Parser parser, void *ptr, size_t size);
WXR_API void XML1_MemFree(XML1_Parser parser, void *ptr);

/* ---- About the parser --------------------------------------------------- */

/* The English text of an error code; NULL for XML1_ERROR_NONE and for a
   code the expat in use does not know. Static. */
WXR_API const XML1_LChar *XML1_ErrorString(enum XML1_Error code);
/* The version of the expat the library runs with, as "expat_2.5.0". */
WXR_API const XML1_LChar *XML1_ExpatVersion(void);
WXR_API XML1_Expat_Version XML1_ExpatVersionInfo(void);
/* The features of the expat in use, ending with XML1_FEATURE_END; static. */
WXR_API const XML1_Feature *XML1_GetFeatureList(void);

/* ---- Macros --------------------------------------------------------------
   expat's macros under XML1_ names. The user data lives in the first word of
   the parser, as expat promises:

       struct state *st = (struct state *)XML1_GetUserData(parser);
*/
#define XML1_GetUserData(parser) (*(void **)(parser))
#define XML1_GetErrorLineNumber XML1_GetCurrentLineNumber
#define XML1_GetErrorColumnNumber XML1_GetCurrentColumnNumber
#define XML1_GetErrorByteIndex XML1_GetCurrentByteIndex

WXR_END_DECLS

#endif /* XML1_H */
