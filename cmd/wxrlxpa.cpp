// SPDX-License-Identifier: Apache-2.0
// Keyword parsing: matching an argument list against the positional
// arguments and keywords a command expects, and the fixed error messages.
#include "cmd/internal.h"

#include <cstring>

namespace {

const char *message_text(uint32_t code) {
    switch (code) {
    case LEX1_KeywordBeyond:
        return "Keyword argument not allowed";
    case LEX1_UnknownKeyword:
        return "Unrecognized keyword argument";
    case LEX1_AmbiguousKeyword:
        return "Ambiguous keyword argument";
    case LEX1_DuplicateKeyword:
        return "Duplicate keyword argument";
    case LEX1_PositionalBeyond:
        return "Positional argument not allowed";
    case LEX1_ListNotAllowed:
        return "Argument list not allowed";
    case LEX1_NoKeywords:
        return "Keyword argument not allowed";
    case LEX1_PositionalNeeded:
        return "Positional argument required";
    case LEX1_KeywordNeeded:
        return "Keyword argument required";
    default:
        return nullptr;
    }
}

// Argument texts are always data, never part of a format.
void put(BSS1_format_t *stream, const char *text, uint64_t length) {
    BSS1_PrintFormat(stream, "%.*s", static_cast<int64_t>(length), text);
}

// A keyword's value list with exactly one element is written as that element;
// every other list in parentheses.
bool bare_value(const LEX1_list_t *list) {
    return list->owner != nullptr && list->owner->type == LEX1_ARG_KEYWORD && list->count == 1 &&
           list->first != nullptr;
}

const LEX1_list_t *sublist(const LEX1_arg_t *a) {
    if (a->type == LEX1_ARG_KEYWORD) return a->info.value;
    if (a->type == LEX1_ARG_LIST) return a->data.list;
    return nullptr;
}

// Writes the prefix, then the argument: a token as its text, a keyword as
// name=value, a list as "(" its elements separated by blanks ")". The walk
// goes down through `first` and back up through the lists' `owner` and
// `parent`, so it needs no recursion and no storage whatever the depth.
void print_arg(BSS1_format_t *stream, const LEX1_arg_t *arg, const char *prefix) {
    if (prefix != nullptr) put(stream, prefix, std::strlen(prefix));
    const LEX1_arg_t *a = arg;
    const LEX1_list_t *in = nullptr; // the list holding `a` while a != arg
    for (;;) {
        if (a->type == LEX1_ARG_KEYWORD) {
            put(stream, a->data.text, a->length);
            put(stream, "=", 1);
        } else if (a->type != LEX1_ARG_LIST) {
            put(stream, a->data.text, a->length);
        }
        const LEX1_list_t *down = sublist(a);
        if (down != nullptr) {
            const bool bare = bare_value(down);
            if (!bare) put(stream, "(", 1);
            if (down->first != nullptr) {
                in = down;
                a = down->first;
                continue;
            }
            if (!bare) put(stream, ")", 1);
        }
        // `a` is written: move to the next element, closing finished lists.
        for (;;) {
            if (a == arg) return;
            const bool bare = bare_value(in);
            if (!bare && a->next != nullptr) {
                put(stream, " ", 1);
                a = a->next;
                break;
            }
            if (!bare) put(stream, ")", 1);
            a = in->owner;
            in = in->parent;
        }
    }
}

void parse_error(uint32_t code, BSS1_format_t *stream, const LEX1_arg_t *arg) {
    const char *text = message_text(code);
    if (text != nullptr)
        put(stream, text, std::strlen(text));
    else
        BSS1_PrintFormat(stream, "Unspecified error code 0x%08lX", static_cast<uint64_t>(code));
    if (arg != nullptr) {
        print_arg(stream, arg, ": \"");
        put(stream, "\"", 1);
    }
    put(stream, "\n", 1);
}

// The name of a keyword argument, also after LEX1_Parse has turned it into a
// list argument (its name stays in the copy behind the fields; a list opened
// by a parenthesis has length 0).
bool keyword_name(const LEX1_arg_t *a, const char **name, uint64_t *length) {
    if (a->type == LEX1_ARG_KEYWORD) {
        *name = a->data.text;
    } else if (a->type == LEX1_ARG_LIST && a->length != 0) {
        *name = reinterpret_cast<const char *>(a + 1);
    } else {
        return false;
    }
    *length = a->length;
    return true;
}

// Matches a keyword against every table name it abbreviates (case ignored).
// Returns the number of matches (0, 1, or 2 for two or more) and the first.
int32_t match_keyword(const char *name, uint64_t length, const char *const *names, uint32_t count,
                      uint32_t *index) {
    int32_t matches = 0;
    if (length == 0 || length > UINT32_MAX) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (names[i] == nullptr || std::strlen(names[i]) < length) continue;
        if (BSS1_Match(name, names[i], static_cast<uint32_t>(length)) != 0) continue;
        if (matches++ == 0) *index = i;
        if (matches == 2) break;
    }
    return matches;
}

} // namespace

uint32_t LEX1_Parse(BSS1_format_t *stream, LEX1_list_t *list, uint32_t flags,
                    uint32_t positional_min, uint32_t *positional_count, LEX1_arg_t **positional,
                    uint32_t keyword_min, uint32_t *keyword_count, LEX1_arg_t **keywords,
                    const char *const *keyword_names) {
    const bool all = (flags & LEX1_PARSE_ALL) != 0;
    const uint32_t positional_capacity =
        positional_count != nullptr && positional != nullptr ? *positional_count : positional_min;
    const uint32_t keyword_capacity =
        keyword_count != nullptr && keywords != nullptr ? *keyword_count : keyword_min;
    uint32_t result =
        positional_capacity == 0 && keyword_capacity == 0 ? LEX1_Success : LEX1_EndOfInput;
    if (keyword_names != nullptr && keywords != nullptr)
        for (uint32_t i = 0; i < keyword_capacity; ++i)
            keywords[i] = nullptr;

    uint32_t positionals = 0;
    uint32_t keywords_taken = 0;
    LEX1_arg_t *taken = nullptr;
    LEX1_arg_t *arg = list != nullptr ? list->first : nullptr;
    // The argument an error message shows. A parse that stops quietly at an
    // argument it has no slot for keeps it too: a missing-argument message
    // then shows what was given instead.
    const LEX1_arg_t *concerned = nullptr;
    uint32_t error = LEX1_Success;
    while (arg != nullptr) {
        if (arg->type == LEX1_ARG_KEYWORD) {
            if (keywords_taken == keyword_capacity) {
                if (keyword_capacity == 0)
                    error = LEX1_NoKeywords;
                else if (all)
                    error = LEX1_KeywordBeyond;
                concerned = arg;
                break;
            }
            if (keyword_names != nullptr) {
                uint32_t slot = 0;
                const int32_t matches = match_keyword(arg->data.text, arg->length, keyword_names,
                                                      keyword_capacity, &slot);
                if (matches != 1) {
                    error = matches == 0 ? LEX1_UnknownKeyword : LEX1_AmbiguousKeyword;
                    concerned = arg;
                    break;
                }
                bool duplicate = false;
                if (keywords != nullptr) {
                    duplicate = keywords[slot] != nullptr;
                } else {
                    // Without an array the earlier keywords of the list are the record.
                    for (const LEX1_arg_t *p = list->first; p != arg && !duplicate; p = p->next) {
                        const char *name;
                        uint64_t length;
                        uint32_t other = 0;
                        duplicate = keyword_name(p, &name, &length) &&
                                    match_keyword(name, length, keyword_names, keyword_capacity,
                                                  &other) == 1 &&
                                    other == slot;
                    }
                }
                if (duplicate) {
                    error = LEX1_DuplicateKeyword;
                    concerned = arg;
                    break;
                }
                LEX1_list_t *value = arg->info.value;
                LEX1_arg_t *taken_value = nullptr;
                if (value->count == 1 && value->first != nullptr) {
                    taken_value = value->first;
                } else if (flags & LEX1_PARSE_KEYWORD_LISTS) {
                    arg->type = LEX1_ARG_LIST;
                    arg->data.list = value;
                    taken_value = arg;
                } else {
                    error = LEX1_ListNotAllowed;
                    concerned = arg;
                    break;
                }
                if (keywords != nullptr) keywords[slot] = taken_value;
            } else if (keywords != nullptr) {
                keywords[keywords_taken] = arg;
            }
            ++keywords_taken;
        } else {
            if (positionals == positional_capacity) {
                if (all) error = LEX1_PositionalBeyond;
                concerned = arg;
                break;
            }
            if (arg->type == LEX1_ARG_LIST && !(flags & LEX1_PARSE_LISTS)) {
                error = LEX1_ListNotAllowed;
                concerned = arg;
                break;
            }
            if (positional != nullptr) positional[positionals] = arg;
            ++positionals;
        }
        result = LEX1_Success;
        taken = arg;
        arg = arg->next;
        if (!all) break;
    }

    bool quiet = false;
    if (error != LEX1_Success) {
        result = error;
    } else if (positionals < positional_min || keywords_taken < keyword_min) {
        result = positionals < positional_min ? LEX1_PositionalNeeded : LEX1_KeywordNeeded;
        // The argument the parse stopped at, if any, is shown with the message.
        concerned = arg;
        quiet = arg == nullptr && (flags & LEX1_PARSE_QUIET_MISSING);
    }
    if (result != LEX1_Success && result != LEX1_EndOfInput && !quiet)
        parse_error(result, stream, concerned);

    if (result != LEX1_Success) {
        positionals = 0;
        keywords_taken = 0;
    } else if (!all && taken != nullptr) {
        list->first = taken->next;
        --list->count;
    }
    if (positional_count != nullptr) *positional_count = positionals;
    if (keyword_count != nullptr) *keyword_count = keywords_taken;
    return result;
}
