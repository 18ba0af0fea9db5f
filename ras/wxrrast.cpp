// SPDX-License-Identifier: Apache-2.0
// Trace settings: RAS1_InterpretString and the interpreter behind it and
// behind `ras1 set` (WXRRA_ParseString, WXRRA_Set).
//
// A setting is a list of words, keyword arguments and parenthesised groups.
// Top-level words set the default class; a group's words give its class to
// a filter made of the specifications collected up to its end.
#include "ras/internal.h"
#include "lex1.h"

namespace {

// Walks the scanned list of a setting in one loop that steps into a group and back out, turning
// groups into filters and top-level words into the default class. Both levels fill the same
// group_t, so a specification given outside a group joins the next one. Filters are made as their
// groups end but the default class only at the very end, so an error part way keeps the filters
// made before it and leaves the default class unset.
constexpr uint32_t group_room = 7;
// Runs parallel to spec_types: the index of a keyword picks its type, so the two must change
// together.
constexpr const char *spec_keywords[] = {"unit", "entry", "comp", "level"};
constexpr int32_t spec_types[] = {RAS1_SPEC_UNIT, RAS1_SPEC_ENTRY, RAS1_SPEC_COMPONENT,
                                  RAS1_SPEC_LEVEL};
constexpr uint32_t spec_keyword_count = sizeof spec_keywords / sizeof *spec_keywords;

// Words are counted apart from the mask, so that a class word with mask 0 would still count as
// given.
struct group_t {
    uint32_t trace_class = 0;
    uint32_t words = 0;
    RAS1_filter_spec_t specs[group_room] = {};
    uint32_t count = 0;
    bool overflow = false;
};

uint32_t discard(void *, uint8_t *, uint64_t) {
    return STC1_Success;
}

// The scanner messages of a setting applied without a stream go nowhere.
class message_sink {
  public:
    // A caller's stream is borrowed and not ended here; only a stream made by this object is.
    explicit message_sink(BSS1_format_t *stream) : given_(stream) {
        if (given_ == nullptr) BSS1_NewFormat(&own_, nullptr, discard, 0, 0);
    }
    ~message_sink() {
        if (own_ != nullptr) BSS1_EndFormat(own_);
    }
    message_sink(const message_sink &) = delete;
    message_sink &operator=(const message_sink &) = delete;
    BSS1_format_t *get() const { return given_ != nullptr ? given_ : own_; }
    bool ready() const { return get() != nullptr; }

  private:
    BSS1_format_t *given_;
    BSS1_format_t *own_ = nullptr;
};

void end_group(WXRRA_cvt_t *cvt, BSS1_format_t *stream, group_t &g) {
    if (g.overflow) {
        if (stream != nullptr)
            BSS1_PrintFormat(stream, "RAS1 filter ignored: more than %u specifications\n",
                             group_room);
        g = group_t{};
        return;
    }
    // With W a class word, (unit=abc) followed by (entry=main W) makes one filter of both
    // specifications. Specifications still waiting when the setting ends make none.
    if (g.count != 0 && g.words != 0) {
        const uint32_t status =
            WXRRA_CreateFilter(cvt, nullptr, g.trace_class, g.specs, g.count, 0, 0);
        if (status != STC1_Success && status != STC1_Warning && stream != nullptr)
            BSS1_PrintFormat(stream, "RAS1_NewFilter(%d)\n", static_cast<int32_t>(status));
        g = group_t{};
        return;
    }
    // Specifications without a class word wait for the next group.
    g.trace_class = 0;
    g.words = 0;
}

} // namespace

uint32_t WXRRA_Set(WXRRA_cvt_t *cvt, BSS1_format_t *stream, LEX1_list_t *list) {
    message_sink messages(stream);
    if (!messages.ready()) return STC1_Shortage;

    uint32_t default_class = 0;
    uint32_t default_words = 0;
    group_t group;
    LEX1_list_t *current = list;
    bool in_group = false;
    for (;;) {
        LEX1_arg_t *positional[1] = {};
        uint32_t positional_count = 1;
        LEX1_arg_t *keywords[spec_keyword_count] = {};
        uint32_t keyword_count = spec_keyword_count;
        // The list flag is passed at the top level only, because the loop remembers just one place
        // to return to.
        const uint32_t result =
            LEX1_Parse(messages.get(), current, in_group ? 0 : LEX1_PARSE_LISTS, 0,
                       &positional_count, positional, 0, &keyword_count, keywords, spec_keywords);
        // End of input inside a group ends only that group. The walk then goes back to list, where
        // parsing carries on behind the group.
        if (result == LEX1_EndOfInput) {
            if (in_group) {
                end_group(cvt, stream, group);
                in_group = false;
                current = list;
                continue;
            }
            // Unrecognized words are not counted, so a setting without a valid top-level word
            // leaves the default class alone.
            if (default_words != 0) {
                const uint32_t status = WXRRA_ChangeClass(cvt, nullptr, default_class);
                if (status != STC1_Success && status != STC1_Warning && stream != nullptr)
                    BSS1_PrintFormat(stream, "RAS1_SetClass(%d)\n", static_cast<int32_t>(status));
            }
            return STC1_Success;
        }
        if (result != LEX1_Success) return STC1_BadArgument;

        if (positional_count != 0) {
            LEX1_arg_t *arg = positional[0];
            if (arg->type == LEX1_ARG_LIST) {
                in_group = true;
                current = arg->data.list;
                continue;
            }
            const std::string_view word(arg->data.text, arg->length);
            const WXRRA_class_row_t *row = WXRRA_FindClass(word);
            if (row == nullptr) {
                if (stream != nullptr)
                    BSS1_PrintFormat(stream, "RAS1 class not recognized: %.*s\n",
                                     static_cast<int64_t>(word.size()), word.data());
            } else if (in_group) {
                group.trace_class |= row->mask;
                ++group.words;
            } else {
                default_class |= row->mask;
                ++default_words;
            }
            continue;
        }
        for (uint32_t k = 0; k < spec_keyword_count; ++k) {
            LEX1_arg_t *value = keywords[k];
            if (value == nullptr) continue;
            if (value->type != LEX1_ARG_TOKEN) {
                if (stream != nullptr)
                    BSS1_PrintFormat(stream, "RAS1 %s= takes one value\n", spec_keywords[k]);
                return STC1_BadArgument;
            }
            // An empty value is dropped, since WXRRA_CreateFilter refuses a text pointer with
            // length 0 and would refuse the whole group with it.
            if (value->length == 0) continue;
            // An eighth specification marks the group to be thrown away by end_group instead of
            // being written past specs.
            if (group.count == group_room) {
                group.overflow = true;
                continue;
            }
            group.specs[group.count++] = {value->data.text, static_cast<uint32_t>(value->length),
                                          spec_types[k]};
        }
    }
}

// The result is a shortage when there is no scanner, a bad argument when the text is refused and a
// system error when no list can be built. Once made, the scanner is deleted on every path.
uint32_t WXRRA_ParseString(WXRRA_cvt_t *cvt, BSS1_format_t *stream, const char *text,
                           uint64_t length) {
    LEX1_handle_t scanner;
    if (LEX1_New(&scanner, 0, nullptr, nullptr) != LEX1_Success) return STC1_Shortage;
    // '.' is a name character here, so that a level such as 1.1 is one word.
    const uint16_t name_class = LEX1_CLASS_NAME;
    LEX1_Character(scanner, '.', &name_class, nullptr);
    uint32_t status;
    LEX1_list_t *root = nullptr;
    if (LEX1_String(scanner, text, length) != LEX1_Success) {
        status = STC1_BadArgument;
    } else if (LEX1_ArgList(scanner, &root) != LEX1_Success) {
        status = STC1_SystemError;
    } else {
        status = WXRRA_Set(cvt, stream, root);
        // Freed only after WXRRA_Set, because the specifications point into the list until
        // WXRRA_CreateFilter has interned their texts.
        LEX1_FreeArgList(root);
    }
    LEX1_Delete(&scanner);
    return status;
}

// Passes no stream, so unknown words and failed filters leave no message and the result can still
// be success.
uint32_t RAS1_InterpretString(const char *text, uint64_t length) {
    return WXRRA_ParseString(WXRRA_Resolve("wxrrast", __LINE__), nullptr, text, length);
}
