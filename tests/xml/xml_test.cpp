// SPDX-License-Identifier: Apache-2.0
// The XML1 family: documents parsed through it give the events, results,
// positions and texts that expat gives, and what it allocates is freed.
#include "xml1.h"

#include <expat.h>

#include "failalloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- An event log over every handler ---------------------------------------
// Character data arrives in pieces that depend on buffer boundaries, so
// adjacent pieces are joined into one "text" event.

struct Log {
    std::vector<std::string> events;
    // Character data not yet in events. It has to be flushed before another event is stored, or
    // the text would appear after the markup that followed it.
    std::string text;
    // Moves the pending text into the event list. With no text pending it does nothing, so
    // elements without content leave no empty text event.
    void flush() {
        if (!text.empty()) events.push_back("text " + text), text.clear();
    }
    void add(const std::string &e) {
        flush();
        events.push_back(e);
    }
    // Hands over the events so far, including text still pending at the end of the parse. The move
    // leaves the list empty, so the same log can record a further parse, as the tests that reset a
    // parser do.
    std::vector<std::string> take() {
        flush();
        return std::move(events);
    }
};

// The cast is unchecked: user must point at a Log, or at a Session, which begins with one.
Log &log_of(void *user) {
    return *static_cast<Log *>(user);
}
// Gives null strings a visible form, so that an absent identifier can be told from an empty one in
// the expected events. It also yields the key "(null)" when an entity without a system identifier
// is looked up.
std::string str(const XML1_Char *s) {
    return s == nullptr ? "(null)" : s;
}

void on_start(void *u, const XML1_Char *name, const XML1_Char **atts) {
    std::string e = "start " + str(name);
    // atts holds names and values in turn and ends with a null name, hence the step of two.
    for (int i = 0; atts[i] != nullptr; i += 2)
        e += " " + str(atts[i]) + "=" + str(atts[i + 1]);
    log_of(u).add(e);
}
void on_end(void *u, const XML1_Char *name) {
    log_of(u).add("end " + str(name));
}
void on_text(void *u, const XML1_Char *s, int len) {
    // Appends without flushing, which is what joins neighbouring pieces. The data is not
    // zero-terminated, so the length has to be used.
    log_of(u).text.append(s, static_cast<size_t>(len));
}
void on_pi(void *u, const XML1_Char *target, const XML1_Char *data) {
    log_of(u).add("pi " + str(target) + " " + str(data));
}
void on_comment(void *u, const XML1_Char *data) {
    log_of(u).add("comment " + str(data));
}
void on_cdata_start(void *u) {
    log_of(u).add("cdata{");
}
void on_cdata_end(void *u) {
    log_of(u).add("}cdata");
}
void on_ns_start(void *u, const XML1_Char *prefix, const XML1_Char *uri) {
    log_of(u).add("ns " + str(prefix) + "=" + str(uri));
}
void on_ns_end(void *u, const XML1_Char *prefix) {
    log_of(u).add("/ns " + str(prefix));
}
void on_xmldecl(void *u, const XML1_Char *version, const XML1_Char *encoding, int standalone) {
    // standalone is 1 for yes, 0 for no and -1 when the declaration does not mention it.
    log_of(u).add("xmldecl " + str(version) + " " + str(encoding) + " " +
                  std::to_string(standalone));
}
void on_doctype_start(void *u, const XML1_Char *name, const XML1_Char *sysid,
                      const XML1_Char *pubid, int internal) {
    log_of(u).add("doctype " + str(name) + " " + str(sysid) + " " + str(pubid) + " " +
                  std::to_string(internal));
}
void on_doctype_end(void *u) {
    log_of(u).add("/doctype");
}
void on_entity_decl(void *u, const XML1_Char *name, int is_pe, const XML1_Char *value,
                    int value_length, const XML1_Char *base, const XML1_Char *sysid,
                    const XML1_Char *pubid, const XML1_Char *notation) {
    // An internal entity has a value, given by pointer and length without a terminator; an
    // external one has a null value and a system identifier instead. The percent sign marks
    // parameter entities.
    log_of(u).add(
        "entity " + std::string(is_pe ? "%" : "") + str(name) + " " +
        (value ? "'" + std::string(value, static_cast<size_t>(value_length)) + "'" : "(null)") +
        " " + str(base) + " " + str(sysid) + " " + str(pubid) + " " + str(notation));
}
void on_notation(void *u, const XML1_Char *name, const XML1_Char *base, const XML1_Char *sysid,
                 const XML1_Char *pubid) {
    log_of(u).add("notation " + str(name) + " " + str(base) + " " + str(sysid) + " " + str(pubid));
}
void on_attlist(void *u, const XML1_Char *el, const XML1_Char *att, const XML1_Char *type,
                const XML1_Char *dflt, int required) {
    // A null default means #IMPLIED or #REQUIRED, and the trailing number tells them apart: it is
    // 0 for the first and 1 for the second.
    log_of(u).add("attlist " + str(el) + " " + str(att) + " " + str(type) + " " + str(dflt) + " " +
                  std::to_string(required));
}
void on_skipped(void *u, const XML1_Char *name, int is_pe) {
    log_of(u).add("skipped " + std::string(is_pe ? "%" : "") + str(name));
}

// A content model as text: (a,(b|c)*,d?) and so on.
std::string model_text(const XML1_Content &c) {
    // Indexed by the quantifier of the model, so the order must follow the enumerators: none,
    // optional, repeated, one or more. The first entry is a placeholder that is not appended.
    static const char quant[] = {'\0', '?', '*', '+'};
    std::string s;
    switch (c.type) {
    case XML1_CTYPE_EMPTY:
        s = "EMPTY";
        break;
    case XML1_CTYPE_ANY:
        s = "ANY";
        break;
    case XML1_CTYPE_NAME:
        s = str(c.name);
        break;
    case XML1_CTYPE_MIXED:
    case XML1_CTYPE_CHOICE:
    case XML1_CTYPE_SEQ:
        // Mixed content opens with #PCDATA, which is not among the children. That is why even the
        // first child then needs a bar before it: one child b gives "(#PCDATA|b)", while a choice
        // of b and c gives "(b|c)".
        s = c.type == XML1_CTYPE_MIXED ? "(#PCDATA" : "(";
        for (unsigned i = 0; i < c.numchildren; ++i) {
            if (i > 0 || c.type == XML1_CTYPE_MIXED) s += c.type == XML1_CTYPE_SEQ ? "," : "|";
            // Groups nest, so the children are written by the same function; a name, EMPTY or ANY
            // ends the recursion.
            s += model_text(c.children[i]);
        }
        s += ")";
        break;
    }
    // The quantifier belongs to the whole node, so it follows the closing bracket of a group or
    // the name of a single element.
    if (c.quant != XML1_CQUANT_NONE) s += quant[c.quant];
    return s;
}

// Handlers that need the parser get it through this record as user data.
struct Session {
    // Must stay the first member. Tests register a Session as user data together with handlers
    // that cast it to Log through log_of, which works because both then have the same address.
    Log log;
    // Needed to free content models, which must go back to the parser that made them. It has to be
    // set before a document with element declarations is parsed with on_element_decl in place.
    XML1_Parser parser = nullptr;
    std::map<std::string, std::string> entities; // systemId -> text of the entity
};

// Expects a Session as user data, not a bare Log. The model belongs to the handler once it is
// called, so it is turned into text first and then freed; without the free each element
// declaration would leak its model.
void on_element_decl(void *u, const XML1_Char *name, XML1_Content *model) {
    auto &s = *static_cast<Session *>(u);
    s.log.add("element " + str(name) + " " + model_text(*model));
    XML1_FreeContentModel(s.parser, model);
}

// Installs the handlers that need no more than a Log. on_element_decl is left out because it reads
// a Session, so tests whose user data is one add it themselves. A reset removes these handlers,
// and they must then be set again.
void set_all_handlers(XML1_Parser p) {
    XML1_SetElementHandler(p, on_start, on_end);
    XML1_SetCharacterDataHandler(p, on_text);
    XML1_SetProcessingInstructionHandler(p, on_pi);
    XML1_SetCommentHandler(p, on_comment);
    XML1_SetCdataSectionHandler(p, on_cdata_start, on_cdata_end);
    XML1_SetNamespaceDeclHandler(p, on_ns_start, on_ns_end);
    XML1_SetXmlDeclHandler(p, on_xmldecl);
    XML1_SetDoctypeDeclHandler(p, on_doctype_start, on_doctype_end);
    XML1_SetEntityDeclHandler(p, on_entity_decl);
    XML1_SetNotationDeclHandler(p, on_notation);
    XML1_SetAttlistDeclHandler(p, on_attlist);
    XML1_SetSkippedEntityHandler(p, on_skipped);
}

// Parses `doc` whole, or in pieces of `piece` bytes.
XML1_Status parse(XML1_Parser p, const std::string &doc, size_t piece = 0) {
    // One final call takes the whole document, so no token is cut by a buffer end.
    if (piece == 0) return XML1_Parse(p, doc.data(), static_cast<int>(doc.size()), 1);
    for (size_t at = 0; at < doc.size(); at += piece) {
        // The last piece may be shorter: 10 bytes in pieces of 7 go in as 7 and then 3.
        const size_t n = std::min(piece, doc.size() - at);
        // Stops at the first failure, so the error code and position the caller reads are those of
        // that failure.
        if (XML1_Parse(p, doc.data() + at, static_cast<int>(n), 0) != XML1_STATUS_OK)
            return XML1_STATUS_ERROR;
    }
    // No piece was marked final, so an empty final call ends the document. Errors such as an
    // unclosed element or an unfinished character can surface here rather than in the loop.
    return XML1_Parse(p, nullptr, 0, 1);
}

// A parser freed at the end of the test.
struct Parser {
    // Owned by this wrapper. Copying is deleted because two copies would free the same parser
    // twice.
    XML1_Parser p;
    explicit Parser(XML1_Parser made) : p(made) {}
    ~Parser() { XML1_ParserFree(p); }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;
    // Lets the wrapper stand wherever a call takes a parser; ownership stays here, so the result
    // must not be freed by the caller.
    operator XML1_Parser() const { return p; }
};

using Events = std::vector<std::string>;

// ---- Documents and their events --------------------------------------------

TEST(Xml1Parse, ElementsAttributesCommentsPisCdataAndDeclarations) {
    const std::string doc = "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n"
                            "<!DOCTYPE r [\n"
                            "  <!ELEMENT r (a,(b|c)*,d?)>\n"
                            "  <!ELEMENT a (#PCDATA|b)*>\n"
                            "  <!ELEMENT b EMPTY>\n"
                            "  <!ATTLIST a id ID #IMPLIED kind CDATA 'plain'>\n"
                            "  <!ENTITY who 'world'>\n"
                            "  <!NOTATION gif SYSTEM 'image/gif'>\n"
                            "]>\n"
                            "<r><!-- note --><?app do it?>"
                            "<a id='x1' n=\"2\">hello &who; &amp; &#x41;<![CDATA[<raw>&]]></a>"
                            "<b/></r>";
    // The document goes in whole, byte by byte and in sevens. Single bytes put a buffer end inside
    // each longer token, and the events must come out the same.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
        SCOPED_TRACE(piece);
        // Declared before the parser, so it is destroyed after it and the user data pointer stays
        // valid for the parser's whole life.
        Session s;
        Parser p(XML1_ParserCreate(nullptr));
        s.parser = p;
        XML1_SetUserData(p, &s);
        set_all_handlers(p);
        XML1_SetElementDeclHandler(p, on_element_decl);
        ASSERT_EQ(parse(p, doc, piece), XML1_STATUS_OK) << XML1_ErrorString(XML1_GetErrorCode(p));
        // The declared default of kind is added after the attributes given in the tag. The entity,
        // the predefined entity and the character reference all join one text event, while the
        // CDATA markers split the text around them. The comment event has two spaces because the
        // second one is the comment's own.
        const Events want = {
            "xmldecl 1.0 UTF-8 1",
            "doctype r (null) (null) 1",
            "element r (a,(b|c)*,d?)",
            "element a (#PCDATA|b)*",
            "element b EMPTY",
            "attlist a id ID (null) 0",
            "attlist a kind CDATA plain 0",
            "entity who 'world' (null) (null) (null) (null)",
            "notation gif (null) image/gif (null)",
            "/doctype",
            "start r",
            "comment  note ",
            "pi app do it",
            "start a id=x1 n=2 kind=plain",
            "text hello world & A",
            "cdata{",
            "text <raw>&",
            "}cdata",
            "end a",
            "start b",
            "end b",
            "end r",
        };
        EXPECT_EQ(s.log.take(), want);
    }
}

// Starts at -2, which the queries do not return, so a handler that was never called cannot pass
// for an answer of -1.
int specified_count = -2, id_index = -2;
void on_start_counts(void *u, const XML1_Char *, const XML1_Char **) {
    // The user argument is the parser itself, because the test calls XML1_UseParserAsHandlerArg.
    // The two queries describe the start tag being handled, so they are made inside the handler.
    auto p = static_cast<XML1_Parser>(u);
    specified_count = XML1_GetSpecifiedAttributeCount(p);
    id_index = XML1_GetIdAttributeIndex(p);
}

TEST(Xml1Parse, SpecifiedAttributesAndIdIndex) {
    Parser p(XML1_ParserCreate(nullptr));
    XML1_SetStartElementHandler(p, on_start_counts);
    XML1_UseParserAsHandlerArg(p);
    const std::string doc = "<!DOCTYPE a [<!ATTLIST a k ID #IMPLIED d CDATA 'dv'>]>"
                            "<a x='1' k='id7'/>";
    ASSERT_EQ(parse(p, doc), XML1_STATUS_OK);
    EXPECT_EQ(specified_count, 4); // x and k given, d defaulted
    EXPECT_EQ(id_index, 2);        // atts = x, 1, k, id7, d, dv
    EXPECT_EQ(XML1_GetSpecifiedAttributeCount(nullptr), -1);
}

TEST(Xml1Parse, NamespacesWithTriplets) {
    // p:x takes the namespace of its prefix, but y takes none, since a default namespace does not
    // apply to attributes. The empty xmlns on c cancels the default, so c is reported without a
    // URI. The xmlns attributes become namespace events and are absent from the attribute list.
    const std::string doc = "<p:a xmlns:p='urn:p' xmlns='urn:d' p:x='1' y='2'>"
                            "<b/><c xmlns=''/></p:a>";
    struct Case {
        // With triplets on, a prefixed name is URI, local name and prefix, as in "urn:p|a|p"; off,
        // it ends after the local name. Names from the default namespace have no prefix to add, so
        // b reads "urn:d|b" in both cases.
        int triplets;
        Events want;
    } cases[] = {
        {1,
         {"ns p=urn:p", "ns (null)=urn:d", "start urn:p|a|p urn:p|x|p=1 y=2", "start urn:d|b",
          "end urn:d|b", "ns (null)=(null)", "start c", "end c", "/ns (null)", "end urn:p|a|p",
          "/ns (null)", "/ns p"}},
        {0,
         {"ns p=urn:p", "ns (null)=urn:d", "start urn:p|a urn:p|x=1 y=2", "start urn:d|b",
          "end urn:d|b", "ns (null)=(null)", "start c", "end c", "/ns (null)", "end urn:p|a",
          "/ns (null)", "/ns p"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.triplets);
        Log log;
        Parser p(XML1_ParserCreateNS(nullptr, '|'));
        // Has to come before the parse, since expat ignores the setting once parsing has begun.
        XML1_SetReturnNSTriplet(p, c.triplets);
        XML1_SetUserData(p, &log);
        set_all_handlers(p);
        ASSERT_EQ(parse(p, doc), XML1_STATUS_OK);
        EXPECT_EQ(log.take(), c.want);
    }
    // An undeclared prefix is an error only for a namespace parser.
    Parser ns(XML1_ParserCreateNS(nullptr, '|'));
    EXPECT_EQ(parse(ns, "<q:a/>"), XML1_STATUS_ERROR);
    EXPECT_EQ(XML1_GetErrorCode(ns), XML1_ERROR_UNBOUND_PREFIX);
    // Without namespace processing the colon is just a character of the name, so the same document
    // is accepted.
    Parser plain(XML1_ParserCreate(nullptr));
    EXPECT_EQ(parse(plain, "<q:a/>"), XML1_STATUS_OK);
}

TEST(Xml1Parse, CharacterDataAndMultibyteCharactersSplitAcrossBuffers) {
    // "é" and "€" are 2 and 3 bytes; every split point, including inside
    // them and inside markup, gives the same events.
    const std::string doc = "<a>caf\xc3\xa9 \xe2\x82\xac<b>x</b>y&lt;z</a>";
    const Events want = {
        "start a", "text caf\xc3\xa9 \xe2\x82\xac", "start b", "text x", "end b", "text y<z",
        "end a"};
    // Both ends are included: a split at 0 makes the first call empty, and a split at the full
    // size makes the final call empty.
    for (size_t split = 0; split <= doc.size(); ++split) {
        SCOPED_TRACE(split);
        Log log;
        Parser p(XML1_ParserCreate(nullptr));
        XML1_SetUserData(p, &log);
        set_all_handlers(p);
        // Must succeed even when the cut falls inside a character or a tag. The parser keeps the
        // unfinished bytes and completes them from the second call.
        ASSERT_EQ(XML1_Parse(p, doc.data(), static_cast<int>(split), 0), XML1_STATUS_OK);
        ASSERT_EQ(XML1_Parse(p, doc.data() + split, static_cast<int>(doc.size() - split), 1),
                  XML1_STATUS_OK);
        EXPECT_EQ(log.take(), want);
    }
}

TEST(Xml1Parse, GetBufferAndParseBufferGiveTheEventsOfParse) {
    std::string doc = "<list>";
    for (int i = 0; i < 500; ++i)
        doc += "<item n='" + std::to_string(i) + "'>v</item>";
    doc += "</list>";
    Log whole;
    {
        Parser p(XML1_ParserCreate(nullptr));
        XML1_SetUserData(p, &whole);
        set_all_handlers(p);
        ASSERT_EQ(parse(p, doc), XML1_STATUS_OK);
    }
    Log buffered;
    Parser p(XML1_ParserCreate(nullptr));
    XML1_SetUserData(p, &buffered);
    set_all_handlers(p);
    // The document is 10903 bytes, so it goes in as ten full pieces and a last one of 903, with
    // cuts falling at no particular token.
    const size_t piece = 1000;
    for (size_t at = 0; at < doc.size(); at += piece) {
        const size_t n = std::min(piece, doc.size() - at);
        // Asks for the full piece size even for the shorter last piece; the count given to
        // XML1_ParseBuffer then says how much was filled. A new buffer is requested before each
        // parse call, as the earlier pointer may no longer be valid.
        void *buffer = XML1_GetBuffer(p, static_cast<int>(piece));
        ASSERT_NE(buffer, nullptr);
        std::memcpy(buffer, doc.data() + at, n);
        // The piece that reaches the end of the document is marked final, so no empty closing call
        // is needed.
        ASSERT_EQ(XML1_ParseBuffer(p, static_cast<int>(n), at + n == doc.size()), XML1_STATUS_OK);
    }
    const Events events = whole.take();
    // The list gives a start and an end, and each of the 500 items a start, a text and an end:
    // 1502 events.
    EXPECT_EQ(events.size(), 2u + 3 * 500);
    EXPECT_EQ(buffered.take(), events);
    // Finished: no more input is taken.
    EXPECT_EQ(XML1_ParseBuffer(p, 0, 1), XML1_STATUS_ERROR);
    EXPECT_EQ(XML1_GetErrorCode(p), XML1_ERROR_FINISHED);
}

// ---- External entities -------------------------------------------------------

int on_external(XML1_Parser parser, const XML1_Char *context, const XML1_Char *base,
                const XML1_Char *sysid, const XML1_Char *pubid) {
    // The first argument is the parser, not the user data, so the Session has to be fetched from
    // it. This holds as long as no other handler argument has been set.
    auto &s = *static_cast<Session *>(XML1_GetUserData(parser));
    // Logged before the lookup, so a refused entity still leaves an event. The context string is
    // in expat's own form, so only its presence is recorded: null for the external DTD subset, set
    // for an entity used in content.
    s.log.add("external " + str(context == nullptr ? nullptr : "ctx") + " " + str(base) + " " +
              str(sysid) + " " + str(pubid));
    auto found = s.entities.find(str(sysid));
    if (found == s.entities.end()) return XML1_STATUS_ERROR;
    // The child takes over the handlers and user data of the parent, so its events land in the
    // same log in document order. The context must be passed on unchanged. A null encoding leaves
    // the choice to the entity's own text declaration.
    XML1_Parser child = XML1_ExternalEntityParserCreate(parser, context, nullptr);
    if (child == nullptr) return XML1_STATUS_ERROR;
    const XML1_Status st = parse(child, found->second);
    // The child is freed on success and on failure alike, before control returns to the parent
    // that made it.
    XML1_ParserFree(child);
    // An error status is zero, which tells the parent to stop with an external entity error; the
    // child's own error code is not passed on.
    return st;
}

TEST(Xml1External, GeneralAndParameterEntitiesThroughChildParsers) {
    Session s;
    // The DTD declares an entity that the document then uses, so the text can be right only if the
    // child parser's declarations reach the parent. The second entity begins with a text
    // declaration, which is checked as an event of its own.
    s.entities = {{"r.dtd", "<!ENTITY greeting 'from the dtd'>"},
                  {"part.xml", "<?xml encoding='UTF-8'?><p>in &amp; out</p>"}};
    Parser p(XML1_ParserCreate(nullptr));
    s.parser = p;
    XML1_SetUserData(p, &s);
    XML1_SetElementHandler(p, on_start, on_end);
    XML1_SetCharacterDataHandler(p, on_text);
    XML1_SetXmlDeclHandler(p, on_xmldecl);
    XML1_SetExternalEntityRefHandler(p, on_external);
    ASSERT_EQ(XML1_SetBase(p, "file:///docs/"), XML1_STATUS_OK);
    EXPECT_STREQ(XML1_GetBase(p), "file:///docs/");
    // Without this the external subset would not be read and greeting would be unknown. The call
    // returns 0 when it is refused, hence the check.
    ASSERT_NE(XML1_SetParamEntityParsing(p, XML1_PARAM_ENTITY_PARSING_UNLESS_STANDALONE), 0);
    ASSERT_EQ(parse(p, "<!DOCTYPE r SYSTEM 'r.dtd' [<!ENTITY part SYSTEM 'part.xml'>]>"
                       "<r>&greeting;|&part;</r>"),
              XML1_STATUS_OK)
        << XML1_ErrorString(XML1_GetErrorCode(p));
    const Events want = {
        "external (null) file:///docs/ r.dtd (null)",
        "start r",
        "text from the dtd|",
        "external ctx file:///docs/ part.xml (null)",
        "xmldecl (null) UTF-8 -1", // a text declaration has no version
        "start p",
        "text in & out",
        "end p",
        "end r",
    };
    EXPECT_EQ(s.log.take(), want);
}

TEST(Xml1External, RefusedEntityStopsTheParse) {
    // No entities are registered, so the lookup in on_external fails and the handler returns an
    // error.
    Session s;
    Parser p(XML1_ParserCreate(nullptr));
    XML1_SetUserData(p, &s);
    XML1_SetExternalEntityRefHandler(p, on_external);
    ASSERT_EQ(parse(p, "<!DOCTYPE r [<!ENTITY e SYSTEM 'missing'>]><r>&e;</r>"), XML1_STATUS_ERROR);
    EXPECT_EQ(XML1_GetErrorCode(p), XML1_ERROR_EXTERNAL_ENTITY_HANDLING);
}

void *external_arg_seen = nullptr;
int on_external_arg(XML1_Parser first, const XML1_Char *, const XML1_Char *, const XML1_Char *,
                    const XML1_Char *) {
    // Here the first argument is whatever was set as the handler argument, not a parser. It is
    // stored for comparison and must not be used in parser calls.
    external_arg_seen = first;
    // Success without making a child parser: the entity then counts as handled and adds nothing to
    // the document.
    return XML1_STATUS_OK;
}

TEST(Xml1External, ForeignDtdAndHandlerArgument) {
    int marker = 0;
    Session s;
    Parser p(XML1_ParserCreate(nullptr));
    XML1_SetUserData(p, &s);
    XML1_SetExternalEntityRefHandler(p, on_external);
    // A foreign DTD has no system identifier, so on_external looks it up under the text that str
    // gives for null.
    s.entities = {{"(null)", "<!ENTITY e 'foreign'>"}};
    // Makes expat ask for an external subset although the document has no DOCTYPE. It must be set
    // before the parse, and it takes effect together with the parameter entity setting below.
    ASSERT_EQ(XML1_UseForeignDTD(p, XML1_TRUE), XML1_ERROR_NONE);
    ASSERT_NE(XML1_SetParamEntityParsing(p, XML1_PARAM_ENTITY_PARSING_ALWAYS), 0);
    XML1_SetCharacterDataHandler(p, on_text);
    ASSERT_EQ(parse(p, "<r>&e;</r>"), XML1_STATUS_OK);
    EXPECT_EQ(s.log.take(), (Events{"external (null) (null) (null) (null)", "text foreign"}));

    Parser q(XML1_ParserCreate(nullptr));
    XML1_SetExternalEntityRefHandler(q, on_external_arg);
    XML1_SetExternalEntityRefHandlerArg(q, &marker);
    ASSERT_EQ(parse(q, "<!DOCTYPE r [<!ENTITY e SYSTEM 'x'>]><r>&e;</r>"), XML1_STATUS_OK);
    EXPECT_EQ(external_arg_seen, static_cast<void *>(&marker));
}

int on_not_standalone(void *u) {
    log_of(u).add("not standalone");
    // The error status ends the parse with XML1_ERROR_NOT_STANDALONE; a nonzero return would let
    // it go on.
    return XML1_STATUS_ERROR;
}

TEST(Xml1External, NotStandaloneAndSkippedEntities) {
    Log log;
    Parser p(XML1_ParserCreate(nullptr));
    XML1_SetUserData(p, &log);
    XML1_SetSkippedEntityHandler(p, on_skipped);
    XML1_SetStartElementHandler(p, on_start);
    // The external subset is not read, so an undeclared entity is skipped.
    ASSERT_EQ(parse(p, "<!DOCTYPE r SYSTEM 'r.dtd'><r>&unknown;</r>"), XML1_STATUS_OK);
    EXPECT_EQ(log.take(), (Events{"start r", "skipped unknown"}));

    // The reset also clears the handlers and the user data, so the log must be registered again
    // before the second document.
    ASSERT_EQ(XML1_ParserReset(p, nullptr), XML1_TRUE);
    XML1_SetUserData(p, &log);
    XML1_SetNotStandaloneHandler(p, on_not_standalone);
    // The document names an external subset and does not claim to be standalone, which is what
    // triggers the handler. It is called while the DOCTYPE is read, before the root element.
    ASSERT_EQ(parse(p, "<!DOCTYPE r SYSTEM 'r.dtd'><r/>"), XML1_STATUS_ERROR);
    EXPECT_EQ(XML1_GetErrorCode(p), XML1_ERROR_NOT_STANDALONE);
    EXPECT_EQ(log.take(), (Events{"not standalone"}));
}

void on_unparsed(void *u, const XML1_Char *name, const XML1_Char *base, const XML1_Char *sysid,
                 const XML1_Char *pubid, const XML1_Char *notation) {
    log_of(u).add("unparsed " + str(name) + " " + str(base) + " " + str(sysid) + " " + str(pubid) +
                  " " + str(notation));
}

TEST(Xml1External, UnparsedEntityDeclarations) {
    Log log;
    Parser p(XML1_ParserCreate(nullptr));
    XML1_SetUserData(p, &log);
    XML1_SetUnparsedEntityDeclHandler(p, on_unparsed);
    // The base is passed to the handler as it stands and not joined to the system identifier, so
    // the event shows "b/" and "pic.gif" apart.
    XML1_SetBase(p, "b/");
    // In the declaration the public identifier comes first; the handler receives the system
    // identifier before it, and the event follows the handler's order.
    ASSERT_EQ(parse(p, "<!DOCTYPE r [<!NOTATION gif SYSTEM 'g'>"
                       "<!ENTITY pic PUBLIC '-//P' 'pic.gif' NDATA gif>]><r/>"),
              XML1_STATUS_OK);
    EXPECT_EQ(log.take(), (Events{"unparsed pic b/ pic.gif -//P gif"}));
}

// ---- Reuse, encodings, the default handler -------------------------------------

TEST(Xml1Parser, ResetClearsHandlersAndParsesAgain) {
    Log log;
    Parser p(XML1_ParserCreate(nullptr));
    XML1_SetUserData(p, &log);
    set_all_handlers(p);
    // The wrong end tag stops the parse before an end event, so the log holds the start and the
    // text alone.
    ASSERT_EQ(parse(p, "<a>1</b>"), XML1_STATUS_ERROR);
    EXPECT_EQ(XML1_GetErrorCode(p), XML1_ERROR_TAG_MISMATCH);
    EXPECT_EQ(log.take(), (Events{"start a", "text 1"}));

    ASSERT_EQ(XML1_ParserReset(p, nullptr), XML1_TRUE);
    // The failed parse must leave nothing behind: without clearing the error state the parser
    // could not take another document.
    EXPECT_EQ(XML1_GetErrorCode(p), XML1_ERROR_NONE);
    EXPECT_EQ(XML1_GetUserData(p.p), nullptr);
    ASSERT_EQ(parse(p, "<a>2</a>"), XML1_STATUS_OK); // no handlers left
    EXPECT_TRUE(log.take().empty());

    // The log is not emptied between the two documents, so the expected list shows the events of
    // both in turn.
    for (const char *doc : {"<b x='1'/>", "<c>3</c>"}) {
        ASSERT_EQ(XML1_ParserReset(p, nullptr), XML1_TRUE);
        XML1_SetUserData(p, &log);
        set_all_handlers(p);
        ASSERT_EQ(parse(p, doc), XML1_STATUS_OK);
    }
    EXPECT_EQ(log.take(), (Events{"start b x=1", "end b", "start c", "text 3", "end c"}));
}

TEST(Xml1Parser, EncodingsFromTheCallerAndTheDocument) {
    // The byte 0xe9 is a whole character in ISO-8859-1. In UTF-8 it would open a three-byte
    // sequence, and the markup that follows cannot continue one, hence the invalid token in the
    // last case.
    const std::string latin1 = "<a>caf\xe9</a>";
    struct Case {
        // The encoding can be named when the parser is created or set afterwards, before parsing;
        // both must lead to the same text.
        const char *create, *set;
        XML1_Status status;
    } cases[] = {
        {"ISO-8859-1", nullptr, XML1_STATUS_OK},
        {nullptr, "ISO-8859-1", XML1_STATUS_OK},
        {nullptr, nullptr, XML1_STATUS_ERROR}, // not UTF-8
    };
    for (const Case &c : cases) {
        Log log;
        Parser p(XML1_ParserCreate(c.create));
        if (c.set != nullptr) {
            ASSERT_EQ(XML1_SetEncoding(p, c.set), XML1_STATUS_OK);
        }
        XML1_SetUserData(p, &log);
        XML1_SetCharacterDataHandler(p, on_text);
        ASSERT_EQ(parse(p, latin1), c.status);
        if (c.status == XML1_STATUS_OK) {
            // Text reaches the handlers as UTF-8 whatever the input encoding, so the one input
            // byte comes out as two.
            EXPECT_EQ(log.take(), (Events{"text caf\xc3\xa9"}));
        } else {
            EXPECT_EQ(XML1_GetErrorCode(p), XML1_ERROR_INVALID_TOKEN);
        }
    }
}

// What the settings that must precede a parse answer from inside one.
struct Refusals {
    // Each field starts at a value that a refusal does not give, so the checks fail if the handler
    // never runs.
    XML1_Status encoding = XML1_STATUS_OK;
    int param_entities = -1;
    XML1_Error foreign_dtd = XML1_ERROR_NONE;
};
void on_start_try_settings(void *u, const XML1_Char *, const XML1_Char **) {
    auto p = static_cast<XML1_Parser>(u);
    // The handler argument is the parser, but the user data set earlier is still stored in it and
    // is read back here.
    auto &r = *static_cast<Refusals *>(XML1_GetUserData(p));
    r.encoding = XML1_SetEncoding(p, "ISO-8859-1");
    r.param_entities = XML1_SetParamEntityParsing(p, XML1_PARAM_ENTITY_PARSING_ALWAYS);
    r.foreign_dtd = XML1_UseForeignDTD(p, XML1_TRUE);
}

TEST(Xml1Parser, SettingsAreRefusedWhileParsing) {
    Refusals r;
    Parser p(XML1_ParserCreate(nullptr));
    XML1_SetUserData(p, &r);
    XML1_UseParserAsHandlerArg(p);
    XML1_SetStartElementHandler(p, on_start_try_settings);
    ASSERT_EQ(parse(p, "<a>\xc3\xa9</a>"), XML1_STATUS_OK); // still read as UTF-8
    EXPECT_EQ(r.encoding, XML1_STATUS_ERROR);
    EXPECT_EQ(r.param_entities, 0);
    EXPECT_EQ(r.foreign_dtd, XML1_ERROR_CANT_CHANGE_FEATURE_ONCE_PARSING);
}

// Counts calls of the release function below, which receives this variable's address as its data.
int released = 0;
int on_unknown_encoding(void *data, const XML1_Char *name, XML1_Encoding *info) {
    // Any other name is refused, and expat then reports an unknown encoding.
    if (std::strcmp(name, "x-euro") != 0) return XML1_STATUS_ERROR;
    // Bytes below 0x80 stand for themselves; -1 marks a byte that is not valid in this encoding.
    // The single exception is set after the loop, which would otherwise overwrite it.
    for (int b = 0; b < 256; ++b)
        info->map[b] = b < 0x80 ? b : -1;
    info->map[0xa4] = 0x20ac; // the byte 0xa4 is "€"
    info->data = data;
    // No converter is needed, since the map has no byte that begins a longer sequence.
    info->convert = nullptr;
    // A lambda without captures, as it must convert to a plain function pointer; the counter
    // therefore arrives through data.
    info->release = [](void *d) { ++*static_cast<int *>(d); };
    return XML1_STATUS_OK;
}

TEST(Xml1Parser, UnknownEncodingHandlerSuppliesTheMap) {
    Log log;
    Parser p(XML1_ParserCreate(nullptr));
    XML1_SetUserData(p, &log);
    XML1_SetCharacterDataHandler(p, on_text);
    XML1_SetUnknownEncodingHandler(p, on_unknown_encoding, &released);
    ASSERT_EQ(parse(p, "<?xml version='1.0' encoding='x-euro'?><a>5\xa4</a>"), XML1_STATUS_OK);
    EXPECT_EQ(log.take(), (Events{"text 5\xe2\x82\xac"}));
    XML1_ParserReset(p, nullptr); // keeps the unknown-encoding handler
    // The encoding of the first document is released once, by the time the parser has been reset.
    EXPECT_EQ(released, 1);
    // The refusal of another name comes from the handler, which is still in place even though the
    // other handlers and the user data are gone.
    EXPECT_EQ(parse(p, "<?xml version='1.0' encoding='x-other'?><a/>"), XML1_STATUS_ERROR);
    EXPECT_EQ(XML1_GetErrorCode(p), XML1_ERROR_UNKNOWN_ENCODING);
}

void on_default(void *u, const XML1_Char *s, int len) {
    // Receives markup exactly as written in the document, not zero-terminated.
    log_of(u).add("default " + std::string(s, static_cast<size_t>(len)));
}
void on_start_default_current(void *u, const XML1_Char *, const XML1_Char **) {
    // Valid only inside a handler, since it passes on the markup of the event being handled. That
    // markup goes to the default handler with the same argument, here the parser.
    XML1_DefaultCurrent(static_cast<XML1_Parser>(u));
}
void on_default_parser(void *u, const XML1_Char *s, int len) {
    // Bridges the two kinds of argument: the parser arrives, and the log is fetched from its user
    // data for on_default.
    on_default(XML1_GetUserData(static_cast<XML1_Parser>(u)), s, len);
}

TEST(Xml1Parser, DefaultHandlerWithAndWithoutEntityExpansion) {
    const std::string doc = "<!DOCTYPE a [<!ENTITY e 'ent'>]><a>&e;</a>";
    for (bool expand : {false, true}) {
        SCOPED_TRACE(expand);
        Log log;
        Parser p(XML1_ParserCreate(nullptr));
        XML1_SetUserData(p, &log);
        XML1_SetCharacterDataHandler(p, on_text);
        (expand ? XML1_SetDefaultHandlerExpand : XML1_SetDefaultHandler)(p, on_default);
        ASSERT_EQ(parse(p, doc), XML1_STATUS_OK);
        Events events = log.take();
        // The plain default handler stops internal entities from being expanded, so it is given
        // the reference itself. The expanding variant leaves expansion on, and the replacement
        // text goes to the character data handler.
        const std::string seen = expand ? "text ent" : "default &e;";
        // The default handler is also given the DOCTYPE in parts, so the test searches for single
        // events instead of comparing the whole list.
        EXPECT_NE(std::find(events.begin(), events.end(), seen), events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), "default <a>"), events.end());
    }
    // DefaultCurrent hands the start tag itself to the default handler.
    Parser p(XML1_ParserCreate(nullptr));
    Log log;
    XML1_SetUserData(p, &log);
    XML1_SetDefaultHandler(p, on_default_parser);
    XML1_SetStartElementHandler(p, on_start_default_current);
    XML1_UseParserAsHandlerArg(p);
    ASSERT_EQ(parse(p, "<a x='1'>t</a>"), XML1_STATUS_OK);
    // The start tag arrives through XML1_DefaultCurrent. The text and the end tag have no handler
    // of their own and so fall through to the default handler directly.
    EXPECT_EQ(log.take(), (Events{"default <a x='1'>", "default t", "default </a>"}));
}

// ---- Positions and errors ---------------------------------------------------------

// Where each start tag is, and its text read back through the input context
// and the byte count.
struct Where {
    // Lines count from 1; columns and the byte index count from 0.
    XML1_Size line, column;
    XML1_Index byte;
    std::string text;
    bool operator==(const Where &) const = default;
};
std::vector<Where> places;
void on_start_where(void *u, const XML1_Char *, const XML1_Char **) {
    auto p = static_cast<XML1_Parser>(u);
    // Invalid starting values, so that a context that was not filled in is caught by the test
    // below.
    int offset = -1, size = -1;
    const char *input = XML1_GetInputContext(p, &offset, &size);
    const int count = XML1_GetCurrentByteCount(p);
    std::string text = "(no context)";
    // The offset locates the current event within the context and the count is its length. Both
    // are checked against the size before the bytes are read; expat may also be built without
    // input context, which gives a null pointer.
    if (input != nullptr && offset >= 0 && count >= 0 && offset + count <= size)
        text.assign(input + offset, static_cast<size_t>(count));
    places.push_back({XML1_GetCurrentLineNumber(p), XML1_GetCurrentColumnNumber(p),
                      XML1_GetCurrentByteIndex(p), text});
}

TEST(Xml1Position, QueriesInAHandlerAndAfterTheParse) {
    // The list is shared by the whole program, so entries of an earlier run have to go first.
    places.clear();
    Parser p(XML1_ParserCreate(nullptr));
    XML1_UseParserAsHandlerArg(p);
    XML1_SetStartElementHandler(p, on_start_where);
    // The first tag and newline fill bytes 0 to 3, and two spaces put b at byte 6. b takes ten
    // bytes, then a newline and a tab put c at byte 18. The tab counts as one column, so c is at
    // column 1.
    const std::string doc = "<a>\n  <b k='v'/>\n\t<c/></a>";
    ASSERT_EQ(parse(p, doc), XML1_STATUS_OK);
    EXPECT_EQ(places,
              (std::vector<Where>{{1, 0, 0, "<a>"}, {2, 2, 6, "<b k='v'/>"}, {3, 1, 18, "<c/>"}}));
    // Outside a handler: just past the last event.
    EXPECT_EQ(XML1_GetCurrentLineNumber(p), 3u);
    // The last line holds a tab, a four-byte tag and a four-byte end tag, which makes nine
    // columns.
    EXPECT_EQ(XML1_GetCurrentColumnNumber(p), 9u);
    EXPECT_EQ(XML1_GetCurrentByteIndex(p), static_cast<XML1_Index>(doc.size()));
}

TEST(Xml1Position, ErrorsWithTheirPlace) {
    struct Case {
        // Input that ends too early is placed at its end or at the token left open. A tag mismatch
        // points at the name in the end tag, a duplicate at the second attribute's name, and the
        // recursive entity at the reference in the content, column 35, not at the one in its
        // declaration.
        const char *doc;
        XML1_Error error;
        XML1_Size line, column;
    } cases[] = {
        {"", XML1_ERROR_NO_ELEMENTS, 1, 0},
        {"<a>\n<b>", XML1_ERROR_NO_ELEMENTS, 2, 3},
        {"<a></b>", XML1_ERROR_TAG_MISMATCH, 1, 5},
        {"<a x='1' x='2'/>", XML1_ERROR_DUPLICATE_ATTRIBUTE, 1, 9},
        {"<a/>\n<b/>", XML1_ERROR_JUNK_AFTER_DOC_ELEMENT, 2, 0},
        {"<a>&nope;</a>", XML1_ERROR_UNDEFINED_ENTITY, 1, 3},
        {"<a>&#0;</a>", XML1_ERROR_BAD_CHAR_REF, 1, 3},
        {"<a><![CDATA[x</a>", XML1_ERROR_UNCLOSED_CDATA_SECTION, 1, 17},
        {"<a>\xff</a>", XML1_ERROR_INVALID_TOKEN, 1, 3},
        {"<a>\xc3", XML1_ERROR_PARTIAL_CHAR, 1, 3},
        {"<a b='1></a>", XML1_ERROR_INVALID_TOKEN, 1, 8},
        {"<a>\n<b", XML1_ERROR_UNCLOSED_TOKEN, 2, 0},
        {"<a><?xml version='1.0'?></a>", XML1_ERROR_MISPLACED_XML_PI, 1, 3},
        {"<!DOCTYPE a [<!ENTITY e '&e;'>]><a>&e;</a>", XML1_ERROR_RECURSIVE_ENTITY_REF, 1, 35},
        {"<xml:a xmlns:xml='urn:other'/>", XML1_ERROR_RESERVED_PREFIX_XML, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doc);
        // Namespace processing is on because the reserved prefix in the last case is an error only
        // then.
        Parser p(XML1_ParserCreateNS(nullptr, ' '));
        ASSERT_EQ(parse(p, c.doc), XML1_STATUS_ERROR);
        EXPECT_EQ(XML1_GetErrorCode(p), c.error) << XML1_ErrorString(XML1_GetErrorCode(p));
        EXPECT_EQ(XML1_GetErrorLineNumber(p), c.line);
        EXPECT_EQ(XML1_GetErrorColumnNumber(p), c.column);
    }
}

// ---- What expat says about itself -----------------------------------------------

TEST(Xml1Info, EveryErrorStringIsExpats) {
    // Counts the codes as the list is expanded, so each one must equal its place in the list,
    // starting at 0. Afterwards it is the first number past the list.
    int codes = 0;
// Applied to each name in XML1_ERROR_MAP. The string comparison also passes when both texts are
// null, so the second check requires a text for every code other than the one for no error.
#define CHECK_ERROR(name)                                                                          \
    EXPECT_STREQ(XML1_ErrorString(XML1_ERROR_##name), XML_ErrorString(XML_ERROR_##name)) << #name; \
    EXPECT_TRUE(XML1_ERROR_##name == XML1_ERROR_NONE || XML1_ErrorString(XML1_ERROR_##name))       \
        << #name;                                                                                  \
    EXPECT_EQ(static_cast<int>(XML1_ERROR_##name), codes++) << #name;
    XML1_ERROR_MAP(CHECK_ERROR)
#undef CHECK_ERROR
    // The list holds every code of the expat in use: the next has no text.
    EXPECT_EQ(XML_ErrorString(static_cast<XML_Error>(codes)), nullptr);
    EXPECT_EQ(XML1_ErrorString(static_cast<XML1_Error>(codes)), nullptr);
    EXPECT_EQ(XML1_ErrorString(XML1_ERROR_NONE), nullptr);
    EXPECT_STREQ(XML1_ErrorString(XML1_ERROR_NO_MEMORY), "out of memory");
}

TEST(Xml1Info, VersionAndFeaturesAreThoseOfTheExpatInUse) {
    // Compares pointers, not characters: the call must return expat's own string.
    EXPECT_EQ(XML1_ExpatVersion(), XML_ExpatVersion());
    const XML1_Expat_Version v = XML1_ExpatVersionInfo();
    const XML_Expat_Version e = XML_ExpatVersionInfo();
    EXPECT_EQ(v.major, e.major);
    EXPECT_EQ(v.minor, e.minor);
    EXPECT_EQ(v.micro, e.micro);
    EXPECT_EQ("expat_" + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                  std::to_string(v.micro),
              XML1_ExpatVersion());

    const XML1_Feature *f = XML1_GetFeatureList();
    // The addresses must match, so the list is expat's own array viewed through the XML1 types,
    // not a copy.
    EXPECT_EQ(static_cast<const void *>(f), static_cast<const void *>(XML_GetFeatureList()));
    std::map<XML1_FeatureEnum, long> features;
    // The list has no length; it ends at the entry marked XML1_FEATURE_END.
    for (; f->feature != XML1_FEATURE_END; ++f)
        features[f->feature] = f->value;
    // The character and position types of xml1.h are those expat was built with.
    EXPECT_EQ(features.count(XML1_FEATURE_UNICODE), 0u);
    EXPECT_EQ(features.count(XML1_FEATURE_LARGE_SIZE), 0u);
    // Indexing the map adds a zero for a missing feature, which cannot equal a size, so an absent
    // entry fails the check as well.
    EXPECT_EQ(features[XML1_FEATURE_SIZEOF_XML_CHAR], static_cast<long>(sizeof(XML1_Char)));
    EXPECT_EQ(features[XML1_FEATURE_SIZEOF_XML_LCHAR], static_cast<long>(sizeof(XML1_LChar)));
    EXPECT_EQ(features.count(XML1_FEATURE_DTD), 1u);
    EXPECT_EQ(features.count(XML1_FEATURE_NS), 1u);
}

// ---- Memory -----------------------------------------------------------------------

// Counts every block and byte; each block carries its size in front.
struct Counter {
    // blocks and bytes describe what is allocated now and return to zero when all is freed. calls
    // only grows, with each successful allocation or reallocation.
    long blocks = 0, bytes = 0, calls = 0;
} counter;
// The size sits in front of each block. Using the strictest alignment as the distance keeps the
// pointer handed out as well aligned as the one from malloc.
constexpr size_t kHeader = alignof(std::max_align_t);

void *count_malloc(size_t size) {
    auto *b = static_cast<char *>(std::malloc(size + kHeader));
    if (b == nullptr) return nullptr;
    *reinterpret_cast<size_t *>(b) = size;
    ++counter.blocks, ++counter.calls;
    counter.bytes += static_cast<long>(size);
    // The caller sees the address past the header; count_free and count_realloc step back by the
    // same amount, so they accept only pointers made here.
    return b + kHeader;
}
void count_free(void *ptr) {
    // Freeing null is allowed and leaves the counts alone.
    if (ptr == nullptr) return;
    char *b = static_cast<char *>(ptr) - kHeader;
    --counter.blocks;
    counter.bytes -= static_cast<long>(*reinterpret_cast<size_t *>(b));
    std::free(b);
}
void *count_realloc(void *ptr, size_t size) {
    if (ptr == nullptr) return count_malloc(size);
    char *b = static_cast<char *>(ptr) - kHeader;
    // Read before the call, since realloc may release the old block.
    const size_t old = *reinterpret_cast<size_t *>(b);
    auto *n = static_cast<char *>(std::realloc(b, size + kHeader));
    // On failure the old block is still valid and still counted, so nothing is changed.
    if (n == nullptr) return nullptr;
    *reinterpret_cast<size_t *>(n) = size;
    ++counter.calls;
    // The block count stays as it was and the bytes change by the difference: growing from 100 to
    // 1000 adds 900.
    counter.bytes += static_cast<long>(size) - static_cast<long>(old);
    return n + kHeader;
}
const XML1_Memory_Handling_Suite counting = {count_malloc, count_realloc, count_free};

TEST(Xml1Memory, CustomFunctionsServeEveryAllocationAndAllIsFreed) {
    counter = {};
    const XML1_Char sep = '|';
    Session s;
    // Held as a bare pointer rather than in the wrapper, because it must be freed before the final
    // counts are read. A non-null separator turns namespace processing on.
    XML1_Parser p = XML1_ParserCreate_MM(nullptr, &counting, &sep);
    ASSERT_NE(p, nullptr);
    // Shows that the suite is already in use for the parser itself, before anything is parsed.
    EXPECT_GT(counter.blocks, 0);
    s.parser = p;
    XML1_SetUserData(p, &s);
    set_all_handlers(p);
    XML1_SetElementDeclHandler(p, on_element_decl); // frees models through the suite
    ASSERT_EQ(XML1_SetBase(p, "base/"), XML1_STATUS_OK);
    std::string doc = "<!DOCTYPE r [<!ELEMENT r (x|y)+><!ENTITY e 'long entity text'>]>"
                      "<r xmlns='urn:r'>";
    // Each element has a different attribute name, which makes the parser's tables grow, and the
    // small pieces below make it keep unfinished tokens between calls.
    for (int i = 0; i < 200; ++i)
        doc += "<x a" + std::to_string(i) + "='v'>&e;</x>";
    doc += "</r>";
    ASSERT_EQ(parse(p, doc, 64), XML1_STATUS_OK);
    const Events events = s.log.take();
    EXPECT_NE(std::find(events.begin(), events.end(), "element r (x|y)+"), events.end());

    // The parser's own memory calls use the suite too.
    const long before = counter.calls;
    void *m = XML1_MemMalloc(p, 100);
    ASSERT_NE(m, nullptr);
    m = XML1_MemRealloc(p, m, 1000);
    ASSERT_NE(m, nullptr);
    // One allocation and one reallocation; the free that follows is not counted as a call.
    EXPECT_EQ(counter.calls, before + 2);
    XML1_MemFree(p, m);

    // Memory kept across a reset must be accounted for too, so the parser is used once more before
    // it is freed.
    ASSERT_EQ(XML1_ParserReset(p, nullptr), XML1_TRUE);
    ASSERT_EQ(parse(p, "<again/>"), XML1_STATUS_OK);
    XML1_ParserFree(p);
    EXPECT_EQ(counter.blocks, 0);
    EXPECT_EQ(counter.bytes, 0);
}

// Handlers for the failure runs allocate nothing themselves, so that every
// failed allocation is one of expat's.
struct Tally {
    // Needed by tally_model to give content models back.
    XML1_Parser parser;
    int starts, ends, text_bytes, models, others;
    char last_end[32];
    XML1_Error error; // of the last run
};
// A plain array of literals, so a lookup during a failure run allocates nothing, unlike the map in
// Session.
const struct {
    const char *sysid, *text;
} failure_entities[] = {
    {"r.dtd", "<!ELEMENT r ANY><!ENTITY big 'a long replacement text'>"},
    {"x.xml", "<x xmlns='urn:x'><y a='1'/></x>"},
};

void tally_start(void *u, const XML1_Char *, const XML1_Char **) {
    ++static_cast<Tally *>(u)->starts;
}
void tally_end(void *u, const XML1_Char *name) {
    auto *t = static_cast<Tally *>(u);
    ++t->ends;
    // Copies into a fixed buffer and cuts a name that is too long, so no allocation is needed. The
    // name has to be copied because it is valid only during the handler.
    std::snprintf(t->last_end, sizeof t->last_end, "%s", name);
}
void tally_text(void *u, const XML1_Char *, int len) {
    static_cast<Tally *>(u)->text_bytes += len;
}
void tally_other(void *u, const XML1_Char *) {
    ++static_cast<Tally *>(u)->others;
}
void tally_pi(void *u, const XML1_Char *, const XML1_Char *) {
    ++static_cast<Tally *>(u)->others;
}
void tally_model(void *u, const XML1_Char *, XML1_Content *model) {
    auto *t = static_cast<Tally *>(u);
    ++t->models;
    // Freed in the failure runs as well, so a parse that stops later does not leak the model.
    XML1_FreeContentModel(t->parser, model);
}
int tally_external(XML1_Parser parser, const XML1_Char *context, const XML1_Char *,
                   const XML1_Char *sysid, const XML1_Char *) {
    for (const auto &e : failure_entities) {
        // Needs a non-null system identifier, which both external entities of the test document
        // have.
        if (std::strcmp(e.sysid, sysid) != 0) continue;
        XML1_Parser child = XML1_ExternalEntityParserCreate(parser, context, nullptr);
        // Creating the child allocates, so it can fail here; the parent then reports an external
        // entity error instead of a lack of memory.
        if (child == nullptr) return XML1_STATUS_ERROR;
        const XML1_Status st = XML1_Parse(child, e.text, static_cast<int>(std::strlen(e.text)), 1);
        XML1_ParserFree(child);
        return st;
    }
    return XML1_STATUS_ERROR;
}

// Makes, uses and frees a parser over the default memory functions, whose
// allocations the injector fails. True when the outcome is one expat
// promises: no parser, a no-memory error, or success.
bool parse_under_failures(Tally &t, const char *doc, size_t size) {
    // Each run starts from zero, so after the last one the counts describe that run alone.
    t = Tally{};
    XML1_Parser p = XML1_ParserCreateNS(nullptr, '|');
    // Creation itself ran out of memory. There is nothing to free, and this is an accepted
    // outcome.
    if (p == nullptr) return true;
    t.parser = p;
    XML1_SetUserData(p, &t);
    XML1_SetElementHandler(p, tally_start, tally_end);
    XML1_SetCharacterDataHandler(p, tally_text);
    XML1_SetCommentHandler(p, tally_other);
    XML1_SetProcessingInstructionHandler(p, tally_pi);
    XML1_SetElementDeclHandler(p, tally_model);
    XML1_SetExternalEntityRefHandler(p, tally_external);
    // A null argument means the parser itself is passed, which tally_external relies on to make
    // its child.
    XML1_SetExternalEntityRefHandlerArg(p, nullptr);
    XML1_SetParamEntityParsing(p, XML1_PARAM_ENTITY_PARSING_ALWAYS);
    bool ok = true;
    // Setting the base makes a copy and may fail; the parse is then skipped and the run still
    // counts as good.
    if (XML1_SetBase(p, "base/") == XML1_STATUS_OK) {
        XML1_Status st = XML1_STATUS_OK;
        for (size_t at = 0; st == XML1_STATUS_OK && at < size; at += 32) {
            void *buffer = XML1_GetBuffer(p, 32);
            if (buffer == nullptr) {
                // A missing buffer must come with the no-memory code. The status is still good at
                // this point, so leaving the loop skips the check after it.
                ok = XML1_GetErrorCode(p) == XML1_ERROR_NO_MEMORY;
                break;
            }
            const size_t n = std::min<size_t>(32, size - at);
            std::memcpy(buffer, doc + at, n);
            st = XML1_ParseBuffer(p, static_cast<int>(n), at + n == size);
        }
        if (st != XML1_STATUS_OK) {
            // A child parser that ran out of memory shows as a refused entity.
            t.error = XML1_GetErrorCode(p);
            ok = t.error == XML1_ERROR_NO_MEMORY || t.error == XML1_ERROR_EXTERNAL_ENTITY_HANDLING;
        }
    }
    // Reached on every path once the parser exists, so a failed run releases what it had
    // allocated.
    XML1_ParserFree(p);
    return ok;
}

TEST(Xml1Memory, AllocationFailuresGiveNoMemoryNeverACrash) {
    std::string doc = "<!DOCTYPE r SYSTEM 'r.dtd' [<!ENTITY x SYSTEM 'x.xml'>]>"
                      "<p:r xmlns='urn:d' xmlns:p='urn:p' p:a='1'>&x;";
    for (int i = 0; i < 30; ++i)
        doc += "<e n" + std::to_string(i) + "='&big;'>&big;<![CDATA[c]]><!--c--><?pi d?></e>";
    doc += "</p:r>";
    Tally t{};
    const int64_t allocations = wxr_test::ForEachAllocationFailure(
        [&](int64_t) { return parse_under_failures(t, doc.data(), doc.size()); });
    // A negative result stands for the run that went wrong: -5, for example, is printed as run 4.
    // The lower bound shows that failures were really injected.
    ASSERT_GT(allocations, 10) << "run " << -1 - allocations << ": " << XML1_ErrorString(t.error);
    // The run without a failure parsed the whole document.
    EXPECT_EQ(t.starts, 33);
    EXPECT_EQ(t.ends, 33);
    EXPECT_EQ(t.models, 1);
    // In each of the 30 elements the entity gives 23 bytes and the CDATA section one. The same
    // entity in the attribute value is not character data and is not counted.
    EXPECT_EQ(t.text_bytes, 30 * 24);
    // One comment and one processing instruction in each of the 30 elements.
    EXPECT_EQ(t.others, 60);
    EXPECT_STREQ(t.last_end, "urn:p|r");
}

// The outcome of one parse: made or not, status, error code.
struct Outcome {
    bool made;
    // Plain integers, so results of the XML1_ and XML_ calls, which have different enum types, can
    // be compared.
    int status, error;
    bool operator==(const Outcome &) const = default;
};

TEST(Xml1Memory, UnderEachAllocationFailureTheOutcomeIsExpats) {
    // A prefix declared on one element and used on a child. expat 2.5.0
    // reports one of the failed allocations here as "unbound prefix" rather
    // than "out of memory"; the layer passes on whatever expat reports.
    static const char doc[] = "<r xmlns:p='urn:p'><p:e p:a='1'/><p:e/></r>";
    // Leaves out the terminating zero, which is not part of the document.
    const int len = static_cast<int>(sizeof doc - 1);
    // Fails a later allocation on each pass and ends when a pass completes without one having
    // failed.
    for (int64_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        // Stays all zero when no parser could be made, so that case compares equal on both sides.
        Outcome ours{}, theirs{};
        wxr_test::FailAllocation(n);
        if (XML1_Parser p = XML1_ParserCreateNS(nullptr, '|')) {
            // The values in braces are evaluated from left to right, so the error code is read
            // after the parse it belongs to.
            ours = {true, XML1_Parse(p, doc, len, 1), XML1_GetErrorCode(p)};
            XML1_ParserFree(p);
        }
        // Disarmed before the checks, whose own allocations must not fail; the result tells
        // whether the injected failure took place in this pass.
        const bool failed = wxr_test::Disarm();
        wxr_test::FailAllocation(n);
        if (XML_Parser p = XML_ParserCreateNS(nullptr, '|')) {
            theirs = {true, XML_Parse(p, doc, len, 1), XML_GetErrorCode(p)};
            XML_ParserFree(p);
        }
        // With the same number armed, both sides must reach the failure or both miss it. An extra
        // allocation in one of them would show here as a difference at the end of the loop.
        EXPECT_EQ(wxr_test::Disarm(), failed);
        EXPECT_EQ(ours, theirs);
        if (!failed) {
            // The pass without a failure must be a full success, otherwise two equal errors would
            // satisfy the comparison above.
            EXPECT_EQ(ours, (Outcome{true, XML1_STATUS_OK, XML1_ERROR_NONE}));
            break;
        }
        EXPECT_TRUE(ours.made == false || ours.error == XML1_ERROR_NO_MEMORY ||
                    ours.error == XML1_ERROR_UNBOUND_PREFIX);
    }
}

} // namespace
