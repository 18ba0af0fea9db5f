// SPDX-License-Identifier: Apache-2.0
// Fuzzes documents through the XML1 family with every handler set. The first
// byte chooses the parser and a way to cut the rest into pieces; the document
// is parsed whole by a fresh parser, then in pieces by the same parser after
// XML1_ParserReset; both must succeed or fail alike and report the same
// events (character data joined across pieces). expat
// guesses the encoding of a document from its first bytes, from as many as
// its first buffer holds (up to a byte-order mark's three), so the first
// piece is never shorter than four bytes.
#include "xml1.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Recorder {
    XML1_Parser parser = nullptr;
    std::string events;
    std::string pending; // character data or default text not yet logged
    char pending_kind = 0;
    int depth = 0; // external entities being parsed
    int open = 0;  // elements open
    bool epilog = false;
};

Recorder &rec(void *u) {
    return *static_cast<Recorder *>(u);
}

void flush(Recorder &r) {
    if (r.pending_kind != 0) {
        r.events += r.pending_kind;
        r.events += r.pending;
        r.events += '\n';
        r.pending.clear();
        r.pending_kind = 0;
    }
}

void event(Recorder &r, const char *kind, const XML1_Char *a = nullptr,
           const XML1_Char *b = nullptr) {
    flush(r);
    r.events += kind;
    r.events += ' ';
    r.events += a ? a : "(null)";
    r.events += ' ';
    r.events += b ? b : "(null)";
    r.events += '\n';
}

void join(Recorder &r, char kind, const XML1_Char *s, int len) {
    if (r.pending_kind != kind) flush(r);
    r.pending_kind = kind;
    r.pending.append(s, static_cast<size_t>(len));
}

// Where a markup event starts: the same whatever the pieces. After the root
// element expat counts a CR LF cut between two pieces as two line ends, so
// there only the byte index is compared.
void place(Recorder &r) {
    if (!r.epilog)
        r.events += std::to_string(XML1_GetCurrentLineNumber(r.parser)) + ":" +
                    std::to_string(XML1_GetCurrentColumnNumber(r.parser));
    r.events += "@" + std::to_string(XML1_GetCurrentByteIndex(r.parser)) + "\n";
}

void on_start(void *u, const XML1_Char *name, const XML1_Char **atts) {
    Recorder &r = rec(u);
    ++r.open;
    event(r, "start", name);
    for (int i = 0; atts[i] != nullptr; i += 2)
        event(r, "att", atts[i], atts[i + 1]);
    r.events += "specified " + std::to_string(XML1_GetSpecifiedAttributeCount(r.parser)) + " id " +
                std::to_string(XML1_GetIdAttributeIndex(r.parser)) + "\n";
    place(r);
}
void on_end(void *u, const XML1_Char *name) {
    Recorder &r = rec(u);
    event(r, "end", name);
    place(r);
    r.epilog = --r.open == 0;
}
void on_text(void *u, const XML1_Char *s, int len) {
    join(rec(u), 't', s, len);
}
void on_default(void *u, const XML1_Char *s, int len) {
    join(rec(u), 'd', s, len);
}
void on_pi(void *u, const XML1_Char *target, const XML1_Char *data) {
    event(rec(u), "pi", target, data);
    place(rec(u));
}
void on_comment(void *u, const XML1_Char *data) {
    event(rec(u), "comment", data);
    place(rec(u));
}
void on_cdata_start(void *u) {
    event(rec(u), "cdata{");
}
void on_cdata_end(void *u) {
    event(rec(u), "}cdata");
}
void on_doctype_start(void *u, const XML1_Char *name, const XML1_Char *sysid,
                      const XML1_Char *pubid, int internal) {
    event(rec(u), internal ? "doctype+" : "doctype", name, sysid);
    event(rec(u), "pubid", pubid);
}
void on_doctype_end(void *u) {
    event(rec(u), "/doctype");
}
void on_unparsed(void *u, const XML1_Char *name, const XML1_Char *base, const XML1_Char *sysid,
                 const XML1_Char *pubid, const XML1_Char *notation) {
    event(rec(u), "unparsed", name, notation);
    event(rec(u), "ids", sysid, pubid);
    event(rec(u), "base", base);
}
void on_notation(void *u, const XML1_Char *name, const XML1_Char *base, const XML1_Char *sysid,
                 const XML1_Char *pubid) {
    event(rec(u), "notation", name, base);
    event(rec(u), "ids", sysid, pubid);
}
void on_ns_start(void *u, const XML1_Char *prefix, const XML1_Char *uri) {
    event(rec(u), "ns", prefix, uri);
}
void on_ns_end(void *u, const XML1_Char *prefix) {
    event(rec(u), "/ns", prefix);
}
int on_not_standalone(void *u) {
    event(rec(u), "not-standalone");
    return XML1_STATUS_OK;
}
void on_skipped(void *u, const XML1_Char *name, int is_pe) {
    event(rec(u), is_pe ? "skipped%" : "skipped", name);
}
void on_element_decl(void *u, const XML1_Char *name, XML1_Content *model) {
    Recorder &r = rec(u);
    event(r, "element", name);
    r.events += std::to_string(model->type) + "/" + std::to_string(model->quant) + "/" +
                std::to_string(model->numchildren) + "\n";
    XML1_FreeContentModel(r.parser, model);
}
void on_attlist(void *u, const XML1_Char *el, const XML1_Char *att, const XML1_Char *type,
                const XML1_Char *dflt, int required) {
    event(rec(u), required ? "attlist!" : "attlist", el, att);
    event(rec(u), "type", type, dflt);
}
void on_entity_decl(void *u, const XML1_Char *name, int is_pe, const XML1_Char *value,
                    int value_length, const XML1_Char *base, const XML1_Char *sysid,
                    const XML1_Char *pubid, const XML1_Char *notation) {
    Recorder &r = rec(u);
    event(r, is_pe ? "entity%" : "entity", name, base);
    if (value != nullptr) r.events.append(value, static_cast<size_t>(value_length)) += "\n";
    event(r, "ids", sysid, pubid);
    event(r, "notation", notation);
}
void on_xml_decl(void *u, const XML1_Char *version, const XML1_Char *encoding, int standalone) {
    event(rec(u), standalone > 0 ? "xml+" : standalone == 0 ? "xml-" : "xml", version, encoding);
}

// External entities are parsed by a child parser, which inherits the
// handlers and the recorder, from a fixed text.
int on_external(XML1_Parser parser, const XML1_Char *context, const XML1_Char *base,
                const XML1_Char *sysid, const XML1_Char *pubid) {
    Recorder &r = rec(XML1_GetUserData(parser));
    event(r, context ? "external" : "external%", sysid, pubid);
    event(r, "base", base);
    if (r.depth >= 2) return XML1_STATUS_OK;
    static const char general[] = "<?xml encoding='UTF-8'?><ext a='1'>e&amp;<x/></ext>";
    static const char parameter[] = "<!ENTITY ext 'x'><!ATTLIST ext a CDATA 'd'>";
    const char *text = context ? general : parameter;
    XML1_Parser child = XML1_ExternalEntityParserCreate(parser, context, nullptr);
    if (child == nullptr) return XML1_STATUS_ERROR;
    XML1_Parser outer = r.parser;
    r.parser = child;
    ++r.depth;
    const XML1_Status st = XML1_Parse(child, text, static_cast<int>(std::strlen(text)), 1);
    event(r, st == XML1_STATUS_OK ? "external-ok" : XML1_ErrorString(XML1_GetErrorCode(child)));
    --r.depth;
    r.parser = outer;
    XML1_ParserFree(child);
    return st;
}

// A Latin-1 map for any encoding the parser does not know.
int on_unknown_encoding(void *, const XML1_Char *, XML1_Encoding *info) {
    for (int b = 0; b < 256; ++b)
        info->map[b] = b;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML1_STATUS_OK;
}

enum Option : uint8_t {
    kPiece = 0x1f,       // pieces of 1 + (byte & kPiece) bytes
    kParseBuffer = 0x20, // pieces through XML1_GetBuffer and XML1_ParseBuffer
    kNamespaces = 0x40,  // a namespace parser returning triplets
    kDefaultKeepsEntities = 0x80,
};

void set_handlers(XML1_Parser p, Recorder &r, uint8_t options) {
    r.parser = p;
    XML1_SetUserData(p, &r);
    XML1_SetElementHandler(p, on_start, on_end);
    XML1_SetCharacterDataHandler(p, on_text);
    XML1_SetProcessingInstructionHandler(p, on_pi);
    XML1_SetCommentHandler(p, on_comment);
    XML1_SetCdataSectionHandler(p, on_cdata_start, on_cdata_end);
    if (options & kDefaultKeepsEntities)
        XML1_SetDefaultHandler(p, on_default);
    else
        XML1_SetDefaultHandlerExpand(p, on_default);
    XML1_SetDoctypeDeclHandler(p, on_doctype_start, on_doctype_end);
    XML1_SetUnparsedEntityDeclHandler(p, on_unparsed);
    XML1_SetNotationDeclHandler(p, on_notation);
    XML1_SetNamespaceDeclHandler(p, on_ns_start, on_ns_end);
    XML1_SetNotStandaloneHandler(p, on_not_standalone);
    XML1_SetExternalEntityRefHandler(p, on_external);
    XML1_SetSkippedEntityHandler(p, on_skipped);
    XML1_SetUnknownEncodingHandler(p, on_unknown_encoding, nullptr);
    XML1_SetElementDeclHandler(p, on_element_decl);
    XML1_SetAttlistDeclHandler(p, on_attlist);
    XML1_SetEntityDeclHandler(p, on_entity_decl);
    XML1_SetXmlDeclHandler(p, on_xml_decl);
    XML1_SetParamEntityParsing(p, XML1_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
    XML1_SetBase(p, "base/");
}

// The result of a parse as text. On success, where the parser ended, except
// after a closing CR, which expat counts in its position only when it comes
// in a buffer of its own. A failed parse reports the first token it cannot
// take, and how far it had read into that token, and so which error it names
// where, depends on the pieces: only the failure is compared, and the run of
// text up to it is dropped, because it is reported as far as it was read.
void finish(Recorder &r, XML1_Status st, bool closing_cr) {
    if (st != XML1_STATUS_OK) {
        if (XML1_GetErrorCode(r.parser) == XML1_ERROR_NONE) std::abort();
        r.events += "failed\n";
        return;
    }
    flush(r);
    r.events += "ok ";
    r.epilog = true;
    if (!closing_cr) place(r);
}

void parse_whole(Recorder &r, const char *doc, size_t size) {
    finish(r, XML1_Parse(r.parser, doc, static_cast<int>(size), 1),
           size > 0 && doc[size - 1] == '\r');
}

void parse_in_pieces(Recorder &r, const char *doc, size_t size, uint8_t options) {
    const size_t piece = 1 + (options & kPiece);
    XML1_Status st = XML1_STATUS_OK;
    for (size_t at = 0, n; st == XML1_STATUS_OK && at < size; at += n) {
        n = at == 0 && piece < 4 ? 4 : piece;
        if (n > size - at) n = size - at;
        if (options & kParseBuffer) {
            void *buffer = XML1_GetBuffer(r.parser, static_cast<int>(n));
            if (buffer == nullptr) std::abort(); // small pieces: only out of memory
            std::memcpy(buffer, doc + at, n);
            st = XML1_ParseBuffer(r.parser, static_cast<int>(n), 0);
        } else {
            st = XML1_Parse(r.parser, doc + at, static_cast<int>(n), 0);
        }
    }
    if (st == XML1_STATUS_OK) st = XML1_Parse(r.parser, nullptr, 0, 1);
    finish(r, st, size > 0 && doc[size - 1] == '\r');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    const uint8_t options = data[0];
    const char *doc = reinterpret_cast<const char *>(data + 1);
    --size;

    XML1_Parser p =
        (options & kNamespaces) ? XML1_ParserCreateNS(nullptr, '|') : XML1_ParserCreate(nullptr);
    if (p == nullptr) return 0;
    if (options & kNamespaces) XML1_SetReturnNSTriplet(p, 1);
    Recorder whole;
    set_handlers(p, whole, options);
    parse_whole(whole, doc, size);

    if (XML1_ParserReset(p, nullptr) != XML1_TRUE) std::abort();
    if (options & kNamespaces) XML1_SetReturnNSTriplet(p, 1);
    Recorder pieces;
    set_handlers(p, pieces, options);
    parse_in_pieces(pieces, doc, size, options);
    XML1_ParserFree(p);

    if (whole.events != pieces.events) {
        std::fprintf(stderr, "whole:\n%s\nin pieces of %d:\n%s\n", whole.events.c_str(),
                     1 + (options & kPiece), pieces.events.c_str());
        std::abort();
    }
    return 0;
}
