// SPDX-License-Identifier: Apache-2.0
// What the XML layer's units share: which expat type each XML1_ type stands
// for, the build-time proof that every pair is the same in memory and every
// XML1_ function has the type of its expat function once its types are
// paired, and the two conversions (in, out) that the forwarding calls use.
//
// The units include expat's header; nothing else in the library does.
#pragma once

#include "xml1.h"

#include <expat.h>

#include <cstddef>
#include <type_traits>

namespace wxrxm {

// ---- Pairs of types -------------------------------------------------------

template <typename T> struct to_expat_base { using type = T; };
// The general case of both maps leaves a type as it is, so int, void, size_t and the character
// types need no pair. A record or enumeration whose pair is missing also maps to itself; it is
// then caught where its mapped type is compared with expat's, in the field and function checks
// below, and not here.
template <typename T> struct to_xml1_base { using type = T; };

// One line writes both directions, which keeps the two maps inverse to each other. A type can
// stand in one pair only, since a second line naming it would define the same specialization
// twice. The specializations must come before the first use of the maps with these types, so new
// pairs belong in the list that follows.
#define WXRXM_PAIR(ours, theirs)                                                                   \
    template <> struct to_expat_base<ours> { using type = theirs; };                               \
    template <> struct to_xml1_base<theirs> { using type = ours; };

// The parser struct is opaque, declared but not defined, so it is paired by name and has no size
// or field check further down. Only pointers to it are converted, and a pointer's value does not
// depend on what the struct holds.
WXRXM_PAIR(XML1_ParserStruct, XML_ParserStruct)
WXRXM_PAIR(XML1_Content, XML_Content)
WXRXM_PAIR(XML1_Memory_Handling_Suite, XML_Memory_Handling_Suite)
WXRXM_PAIR(XML1_Encoding, XML_Encoding)
WXRXM_PAIR(XML1_Expat_Version, XML_Expat_Version)
WXRXM_PAIR(XML1_Feature, XML_Feature)
WXRXM_PAIR(XML1_Status, XML_Status)
WXRXM_PAIR(XML1_Error, XML_Error)
WXRXM_PAIR(XML1_Content_Type, XML_Content_Type)
WXRXM_PAIR(XML1_Content_Quant, XML_Content_Quant)
WXRXM_PAIR(XML1_ParamEntityParsing, XML_ParamEntityParsing)
WXRXM_PAIR(XML1_FeatureEnum, XML_FeatureEnum)
#undef WXRXM_PAIR

// A compound type maps part by part: through const, pointers and function
// types (so a handler type maps to the handler type it must equal).
template <template <typename> class Base, typename T> struct rebind {
    using type = typename Base<T>::type;
};
// Takes the const off, maps what is left and puts the const back. Thus const XML1_Feature * goes
// through the pointer rule, then this one, then the pair, and comes out as const XML_Feature *.
// Without this rule const XML1_Feature would match no pair and stay unmapped.
template <template <typename> class Base, typename T> struct rebind<Base, const T> {
    using type = const typename rebind<Base, T>::type;
};
// Serves object and function pointers alike: for a handler type, T is a function type and the next
// rule takes over. A void * ends at void, which has no pair and so remains void *.
template <template <typename> class Base, typename T> struct rebind<Base, T *> {
    using type = typename rebind<Base, T>::type *;
};
// Maps the result and the parameters one by one, so XML1_Status(XML1_Parser, const char *, int,
// int) becomes XML_Status(XML_Parser, const char *, int, int). A parameter that is itself a
// handler pointer is followed down through the same rules. Function types with a C-style ellipsis
// or noexcept do not match here and would be left unmapped.
template <template <typename> class Base, typename R, typename... A> struct rebind<Base, R(A...)> {
    using type = typename rebind<Base, R>::type(typename rebind<Base, A>::type...);
};

// Besides giving in its result type, this is the direction used by the field and function checks:
// the XML1_ side is mapped and must then equal expat's type exactly.
template <typename T> using expat_t = typename rebind<to_expat_base, T>::type;
template <typename T> using xml1_t = typename rebind<to_xml1_base, T>::type;

// ---- Conversions ----------------------------------------------------------
// Only enumerations and pointers (to records, to the parser, to handlers)
// are converted. Sound because of the checks below: a paired type has the
// size, alignment, field offsets and enumerator values of its partner, so
// the value or the object it points to means the same to both sides.

template <typename To, typename From> inline To pass(From v) {
    // Lets a type that maps to itself, such as int, go through in or out unchanged. The branches
    // not taken are discarded at compile time, so their assertions do not fire for it.
    if constexpr (std::is_same_v<To, From>) {
        return v;
    } else if constexpr (std::is_enum_v<To>) {
        // Equal size means that the number held by one enumeration fits the other without being
        // cut. That the number also has the same meaning is shown by the enumerator checks below.
        static_assert(std::is_enum_v<From> && sizeof(To) == sizeof(From));
        return static_cast<To>(v);
    } else {
        // A record passed by value stops the build here, because a cast cannot turn one struct
        // into another; XML1_ExpatVersionInfo therefore copies its fields instead.
        static_assert(std::is_pointer_v<To> && std::is_pointer_v<From>);
        // The address is kept and a null pointer stays null, so a failed create call is still seen
        // as null by the caller. The cast cannot drop a const, and need not, as the mapping keeps
        // it.
        return reinterpret_cast<To>(v);
    }
}

// An XML1_ value as expat takes it, and an expat result as XML1_ gives it.
template <typename T> inline expat_t<T> in(T v) {
    // T is deduced from the argument, so a call names no types: in(parser) takes an
    // XML1_ParserStruct * and gives an XML_ParserStruct *. The argument is taken by value, and
    // what a pointer leads to is neither copied nor changed.
    return pass<expat_t<T>>(v);
}
// Meant for what expat returns: an XML_Status becomes an XML1_Status with the same number, and a
// const XML_Feature * becomes a const XML1_Feature * to the same list.
template <typename T> inline xml1_t<T> out(T v) {
    return pass<xml1_t<T>>(v);
}

// ---- Proof of the pairs ---------------------------------------------------

template <typename A, typename B>
constexpr bool same_object = sizeof(A) == sizeof(B) && alignof(A) == alignof(B);
// The underlying type is compared as well because size and alignment cannot tell int from unsigned
// int, which would read a negative value differently. Both arguments must be enumerations.
template <typename A, typename B>
constexpr bool same_enum =
    same_object<A, B> &&std::is_same_v<std::underlying_type_t<A>, std::underlying_type_t<B>>;
// Brings enumerators of two unrelated enumerations to one integer type, so that they can be
// compared without mixing enumeration types. Being constexpr, it can be used inside static_assert.
template <typename E> constexpr long value(E e) {
    return static_cast<long>(e);
}

// Strings are handed over with no conversion, so the types have to be identical and not merely of
// equal size. An expat header set up for UTF-16 gives XML_Char another type and stops the build
// here.
static_assert(std::is_same_v<XML1_Char, XML_Char> && std::is_same_v<XML1_LChar, XML_LChar>,
              "expat is built for UTF-8 characters");
// The byte index, line and column calls return expat's value directly on the strength of this. A
// header set up for large sizes uses long long, which fails even where long has the same width,
// because the two are distinct types.
static_assert(std::is_same_v<XML1_Index, XML_Index> && std::is_same_v<XML1_Size, XML_Size>,
              "expat's positions are long and unsigned long");
// XML1_ParserReset and XML1_UseForeignDTD pass their flags without in or out, which needs both the
// same type and the same two values.
static_assert(std::is_same_v<XML1_Bool, XML_Bool> && XML1_TRUE == XML_TRUE &&
              XML1_FALSE == XML_FALSE);

// A field at the same offset with the paired type.
#define WXRXM_FIELD(ours, theirs, field)                                                           \
    static_assert(offsetof(ours, field) == offsetof(theirs, field) &&                              \
                      std::is_same_v<expat_t<decltype(ours::field)>, decltype(theirs::field)>,     \
                  #ours "." #field " is " #theirs "." #field)

// The field lines look only at the fields they name. The size check adds what they cannot see,
// such as a further field that makes expat's struct longer.
static_assert(same_object<XML1_Content, XML_Content>);
WXRXM_FIELD(XML1_Content, XML_Content, type);
WXRXM_FIELD(XML1_Content, XML_Content, quant);
WXRXM_FIELD(XML1_Content, XML_Content, name);
WXRXM_FIELD(XML1_Content, XML_Content, numchildren);
// The field points to the record's own type, which maps through the pair. It leads to an array of
// numchildren records, so a handler's children[i] lands on the right one only if both structs have
// the same size.
WXRXM_FIELD(XML1_Content, XML_Content, children);

// XML1_ParserCreate_MM hands expat a pointer to the caller's suite, and expat reads the three
// function pointers from it in place. Two fields swapped in XML1_Memory_Handling_Suite would make
// it call the wrong function, which the offsets rule out.
static_assert(same_object<XML1_Memory_Handling_Suite, XML_Memory_Handling_Suite>);
WXRXM_FIELD(XML1_Memory_Handling_Suite, XML_Memory_Handling_Suite, malloc_fcn);
WXRXM_FIELD(XML1_Memory_Handling_Suite, XML_Memory_Handling_Suite, realloc_fcn);
WXRXM_FIELD(XML1_Memory_Handling_Suite, XML_Memory_Handling_Suite, free_fcn);

// Here data flows the other way: expat supplies the record and the caller's unknown-encoding
// handler fills it in, after which expat reads it.
static_assert(same_object<XML1_Encoding, XML_Encoding>);
// An array has no rule in rebind, so this field is compared as it stands: element type and length
// must both be equal.
WXRXM_FIELD(XML1_Encoding, XML_Encoding, map);
WXRXM_FIELD(XML1_Encoding, XML_Encoding, data);
WXRXM_FIELD(XML1_Encoding, XML_Encoding, convert);
WXRXM_FIELD(XML1_Encoding, XML_Encoding, release);

// No pointer to this record is converted, but XML1_ExpatVersionInfo fills one from the other by
// position. The size check would stop the build if expat's struct grew by another number, which
// that copy would leave out.
static_assert(same_object<XML1_Expat_Version, XML_Expat_Version>);
WXRXM_FIELD(XML1_Expat_Version, XML_Expat_Version, major);
WXRXM_FIELD(XML1_Expat_Version, XML_Expat_Version, minor);
WXRXM_FIELD(XML1_Expat_Version, XML_Expat_Version, micro);

// The feature list is an array that the caller walks with XML1_Feature pointers, so a difference
// in size would put the second entry, and those after it, at the wrong address.
static_assert(same_object<XML1_Feature, XML_Feature>);
WXRXM_FIELD(XML1_Feature, XML_Feature, feature);
WXRXM_FIELD(XML1_Feature, XML_Feature, name);
WXRXM_FIELD(XML1_Feature, XML_Feature, value);
#undef WXRXM_FIELD

static_assert(same_enum<XML1_Status, XML_Status>);
// Statuses cross by number alone, so the enumerators are compared one by one. A status added to
// XML1_Status needs its own line here, as same_enum does not look at enumerators.
static_assert(value(XML1_STATUS_ERROR) == value(XML_STATUS_ERROR) &&
              value(XML1_STATUS_OK) == value(XML_STATUS_OK) &&
              value(XML1_STATUS_SUSPENDED) == value(XML_STATUS_SUSPENDED));

static_assert(same_enum<XML1_Error, XML_Error>);
// Pastes the name onto both prefixes, so an entry NAME compares XML1_ERROR_NAME with
// XML_ERROR_NAME. The semicolon is part of the macro because the map expands to a row of such
// checks with nothing between them.
#define WXRXM_ERROR(name)                                                                          \
    static_assert(value(XML1_ERROR_##name) == value(XML_ERROR_##name), "XML1_ERROR_" #name);
// The names come from the map in xml1.h, so an error added there is checked with no change here. A
// name that expat's header does not have fails to compile.
XML1_ERROR_MAP(WXRXM_ERROR)
#undef WXRXM_ERROR

static_assert(same_enum<XML1_Content_Type, XML_Content_Type>);
// An element declaration handler reads these from the type field of expat's own record, with no
// conversion call in between, so equal numbers are all that gives them their meaning.
static_assert(value(XML1_CTYPE_EMPTY) == value(XML_CTYPE_EMPTY) &&
              value(XML1_CTYPE_ANY) == value(XML_CTYPE_ANY) &&
              value(XML1_CTYPE_MIXED) == value(XML_CTYPE_MIXED) &&
              value(XML1_CTYPE_NAME) == value(XML_CTYPE_NAME) &&
              value(XML1_CTYPE_CHOICE) == value(XML_CTYPE_CHOICE) &&
              value(XML1_CTYPE_SEQ) == value(XML_CTYPE_SEQ));

static_assert(same_enum<XML1_Content_Quant, XML_Content_Quant>);
// Like the content types, these are read in place from the content model, at the top record and at
// its children.
static_assert(value(XML1_CQUANT_NONE) == value(XML_CQUANT_NONE) &&
              value(XML1_CQUANT_OPT) == value(XML_CQUANT_OPT) &&
              value(XML1_CQUANT_REP) == value(XML_CQUANT_REP) &&
              value(XML1_CQUANT_PLUS) == value(XML_CQUANT_PLUS));

static_assert(same_enum<XML1_ParamEntityParsing, XML_ParamEntityParsing>);
// These travel from the caller to expat, through in, in XML1_SetParamEntityParsing.
static_assert(value(XML1_PARAM_ENTITY_PARSING_NEVER) == value(XML_PARAM_ENTITY_PARSING_NEVER) &&
              value(XML1_PARAM_ENTITY_PARSING_UNLESS_STANDALONE) ==
                  value(XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE) &&
              value(XML1_PARAM_ENTITY_PARSING_ALWAYS) == value(XML_PARAM_ENTITY_PARSING_ALWAYS));

static_assert(same_enum<XML1_FeatureEnum, XML_FeatureEnum>);
// XML1_FEATURE_END matters most to a caller's loop, as it marks the last entry of the list; with
// another number the loop would run past the end. The names must exist in expat's header too, so a
// header without the amplification features does not compile.
static_assert(
    value(XML1_FEATURE_END) == value(XML_FEATURE_END) &&
    value(XML1_FEATURE_UNICODE) == value(XML_FEATURE_UNICODE) &&
    value(XML1_FEATURE_UNICODE_WCHAR_T) == value(XML_FEATURE_UNICODE_WCHAR_T) &&
    value(XML1_FEATURE_DTD) == value(XML_FEATURE_DTD) &&
    value(XML1_FEATURE_CONTEXT_BYTES) == value(XML_FEATURE_CONTEXT_BYTES) &&
    value(XML1_FEATURE_MIN_SIZE) == value(XML_FEATURE_MIN_SIZE) &&
    value(XML1_FEATURE_SIZEOF_XML_CHAR) == value(XML_FEATURE_SIZEOF_XML_CHAR) &&
    value(XML1_FEATURE_SIZEOF_XML_LCHAR) == value(XML_FEATURE_SIZEOF_XML_LCHAR) &&
    value(XML1_FEATURE_NS) == value(XML_FEATURE_NS) &&
    value(XML1_FEATURE_LARGE_SIZE) == value(XML_FEATURE_LARGE_SIZE) &&
    value(XML1_FEATURE_ATTR_INFO) == value(XML_FEATURE_ATTR_INFO) &&
    value(XML1_FEATURE_BILLION_LAUGHS_ATTACK_PROTECTION_MAXIMUM_AMPLIFICATION_DEFAULT) ==
        value(XML_FEATURE_BILLION_LAUGHS_ATTACK_PROTECTION_MAXIMUM_AMPLIFICATION_DEFAULT) &&
    value(XML1_FEATURE_BILLION_LAUGHS_ATTACK_PROTECTION_ACTIVATION_THRESHOLD_DEFAULT) ==
        value(XML_FEATURE_BILLION_LAUGHS_ATTACK_PROTECTION_ACTIVATION_THRESHOLD_DEFAULT));

// ---- Proof of the functions -----------------------------------------------
// Every function of the family; each must have its expat function's type
// once its XML1_ types are replaced by their partners (which also proves
// every handler type the setters take).
#define WXRXM_FUNCTIONS(X)                                                                         \
    X(ParserCreate)                                                                                \
    X(ParserCreateNS)                                                                              \
    X(ParserCreate_MM)                                                                             \
    X(ParserReset)                                                                                 \
    X(SetEncoding)                                                                                 \
    X(ExternalEntityParserCreate)                                                                  \
    X(ParserFree)                                                                                  \
    X(UseParserAsHandlerArg)                                                                       \
    X(UseForeignDTD)                                                                               \
    X(SetReturnNSTriplet)                                                                          \
    X(SetUserData)                                                                                 \
    X(SetBase)                                                                                     \
    X(GetBase)                                                                                     \
    X(GetSpecifiedAttributeCount)                                                                  \
    X(GetIdAttributeIndex)                                                                         \
    X(SetElementHandler)                                                                           \
    X(SetStartElementHandler)                                                                      \
    X(SetEndElementHandler)                                                                        \
    X(SetCharacterDataHandler)                                                                     \
    X(SetProcessingInstructionHandler)                                                             \
    X(SetCommentHandler)                                                                           \
    X(SetCdataSectionHandler)                                                                      \
    X(SetStartCdataSectionHandler)                                                                 \
    X(SetEndCdataSectionHandler)                                                                   \
    X(SetDefaultHandler)                                                                           \
    X(SetDefaultHandlerExpand)                                                                     \
    X(SetDoctypeDeclHandler)                                                                       \
    X(SetStartDoctypeDeclHandler)                                                                  \
    X(SetEndDoctypeDeclHandler)                                                                    \
    X(SetUnparsedEntityDeclHandler)                                                                \
    X(SetNotationDeclHandler)                                                                      \
    X(SetNamespaceDeclHandler)                                                                     \
    X(SetStartNamespaceDeclHandler)                                                                \
    X(SetEndNamespaceDeclHandler)                                                                  \
    X(SetNotStandaloneHandler)                                                                     \
    X(SetExternalEntityRefHandler)                                                                 \
    X(SetExternalEntityRefHandlerArg)                                                              \
    X(SetSkippedEntityHandler)                                                                     \
    X(SetUnknownEncodingHandler)                                                                   \
    X(SetElementDeclHandler)                                                                       \
    X(SetAttlistDeclHandler)                                                                       \
    X(SetEntityDeclHandler)                                                                        \
    X(SetXmlDeclHandler)                                                                           \
    X(SetParamEntityParsing)                                                                       \
    X(Parse)                                                                                       \
    X(ParseBuffer)                                                                                 \
    X(GetBuffer)                                                                                   \
    X(GetErrorCode)                                                                                \
    X(GetCurrentByteIndex)                                                                         \
    X(GetCurrentByteCount)                                                                         \
    X(GetInputContext)                                                                             \
    X(GetCurrentLineNumber)                                                                        \
    X(GetCurrentColumnNumber)                                                                      \
    X(FreeContentModel)                                                                            \
    X(MemMalloc)                                                                                   \
    X(MemRealloc)                                                                                  \
    X(MemFree)                                                                                     \
    X(DefaultCurrent)                                                                              \
    X(ErrorString)                                                                                 \
    X(ExpatVersion)                                                                                \
    X(ExpatVersionInfo)                                                                            \
    X(GetFeatureList)

// expat marks its memory calls with allocation attributes, which are not part
// of a function's type; the comparison rightly ignores them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define WXRXM_SAME_TYPE(name)                                                                      \
    static_assert(std::is_same_v<expat_t<decltype(XML1_##name)>, decltype(XML_##name)>,            \
                  "XML1_" #name " has the type of XML_" #name);
// decltype takes the type of a function without calling it. For XML1_GetErrorCode,
// XML1_Error(XML1_Parser) maps to XML_Error(XML_Parser), which must be the type of
// XML_GetErrorCode. A new forwarding function is covered only once it is in the list, and the
// count below must then be raised with it.
WXRXM_FUNCTIONS(WXRXM_SAME_TYPE)
#undef WXRXM_SAME_TYPE
#pragma GCC diagnostic pop

#define WXRXM_COUNT(name) +1
static_assert(0 WXRXM_FUNCTIONS(WXRXM_COUNT) == 62, "the family has 62 functions");
#undef WXRXM_COUNT

} // namespace wxrxm
