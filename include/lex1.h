/* SPDX-License-Identifier: Apache-2.0 */
/*
 * lex1.h - lexical scanner, argument lists and keyword parsing.
 *
 * The scanner cuts command lines and setting strings into tokens: numbers,
 * names, words, operators, delimiters and quoted strings. Every byte value has
 * a class mask; each scanner starts with a copy of the process-wide default
 * table and may change its own copy (LEX1_Character). Input is a stack of
 * elements, strings (LEX1_String) or reader callbacks (LEX1_Input); the newest
 * element is read first and the interrupted one continues when it is used up.
 * Tokens wait in a ring, so that a caller can look ahead (LEX1_Token).
 *
 *     LEX1_handle_t h;
 *     const LEX1_token_t *t[1];
 *     uint32_t n;
 *     LEX1_New(&h, 0, NULL, NULL);
 *     LEX1_String(h, "ras1 set ERROR", 14);
 *     while (LEX1_Token(h, t, 1, &n) == LEX1_Success) use(t[0]);
 *     LEX1_Delete(&h);
 *
 * LEX1_ArgList builds a tree of arguments from all tokens of a scanner: plain
 * tokens, parenthesised lists and keyword arguments (name=value, name:value).
 * LEX1_Parse matches a list against the positional arguments and the
 * (abbreviable) keywords a command expects and writes any error in fixed words
 * to a format stream. LEX1_FreeArgList releases a whole tree.
 *
 * The operations return LEX1's own small result codes (LEX1_Success ...),
 * not status codes.
 */
#ifndef LEX1_H
#define LEX1_H

#include "wxrdefs.h"
#include "bss1.h"

WXR_BEGIN_DECLS

/* Result codes of the LEX1 operations. */
enum {
    LEX1_Success = 0,           /* done */
    LEX1_NoTokenStorage = 1,    /* no storage for a token's text */
    LEX1_EndOfInput = 2,        /* end of input; LEX1_Parse: nothing taken */
    LEX1_NoStorage = 3,         /* no storage */
    LEX1_InvalidHandle = 4,     /* invalid or deleted handle, or not a root list */
    LEX1_InvalidArgument = 5,   /* invalid argument */
    LEX1_UnclosedString = 6,    /* quoted string not closed before the end of input */
    LEX1_Parenthesis = 7,       /* parenthesis not opened, not closed, or nested too deep */
    LEX1_KeywordBeyond = 9,     /* a keyword beyond the keyword slots (all arguments taken) */
    LEX1_UnknownKeyword = 10,   /* keyword matching no table entry */
    LEX1_AmbiguousKeyword = 11, /* keyword abbreviating more than one table entry */
    LEX1_DuplicateKeyword = 12, /* keyword given twice */
    LEX1_PositionalBeyond = 13, /* a positional argument beyond the positional slots */
    LEX1_ListNotAllowed = 14,   /* a list where lists are not allowed */
    LEX1_NoKeywords = 15,       /* a keyword where no keywords are expected */
    LEX1_PositionalNeeded = 16, /* fewer positional arguments than required */
    LEX1_KeywordNeeded = 17     /* fewer keywords than required */
};

/* Character class bits of the scanner's tables. */
enum {
    LEX1_CLASS_BLANK = 0x0001,     /* tab, blank and the line ends */
    LEX1_CLASS_BINARY = 0x0002,    /* 0 1 */
    LEX1_CLASS_OCTAL = 0x0004,     /* 0 to 7 */
    LEX1_CLASS_DECIMAL = 0x0008,   /* 0 to 9 */
    LEX1_CLASS_HEX = 0x0010,       /* a to f, A to F */
    LEX1_CLASS_NAME = 0x0020,      /* letters, # $ @ _ */
    LEX1_CLASS_LOWER = 0x0040,     /* a to z */
    LEX1_CLASS_UPPER = 0x0080,     /* A to Z */
    LEX1_CLASS_QUOTE = 0x0100,     /* " and ' */
    LEX1_CLASS_ESCAPE = 0x0200,    /* backslash */
    LEX1_CLASS_OPERATOR = 0x0400,  /* ! % & * + - . / : < = > ? ^ ` ~ | */
    LEX1_CLASS_DELIMITER = 0x0800, /* ( ) , ; [ ] { } */
    LEX1_CLASS_OTHER = 0x1000,     /* every other byte */
    LEX1_CLASS_LINE_END = 0x2000,  /* line feed, form feed, carriage return */
    LEX1_CLASS_END = 0x4000        /* the blank supplied at the end of an input element */
};

/* Token kinds. */
enum {
    LEX1_KIND_NONE = 0,      /* the end-of-scan token */
    LEX1_KIND_NUMBER = 1,    /* decimal digits */
    LEX1_KIND_WORD = 2,      /* begins with an escape or other character, or mixes them in */
    LEX1_KIND_NAME = 3,      /* a name character, then name characters and digits */
    LEX1_KIND_OPERATOR = 4,  /* operator characters */
    LEX1_KIND_DELIMITER = 5, /* one delimiter character */
    LEX1_KIND_STRING = 6     /* a quoted text, quotes and escapes removed */
};

/* A scanner handle, passed by value and freely copied: a word that names the
   scanner and a check word. Refused (LEX1_InvalidHandle) when the check does
   not hold and, for every copy, once the scanner has been deleted. */
typedef struct LEX1_handle {
    uint64_t scanner;
    uint64_t check;
} LEX1_handle_t;

/* A token as the scanner delivers it. The text is not NUL-terminated and
   belongs to the scanner's ring: a consumed token stays valid through the
   next LEX1_Token call, a look-ahead token until it has been consumed. */
typedef struct LEX1_token {
    const char *text; /* the token's characters (quotes and escapes removed) */
    uint64_t length;
    uint32_t line;    /* line of the token's first character within its input, from 1 */
    uint32_t index;   /* number of the token within its line, from 0 */
    int32_t kind;     /* LEX1_KIND_... */
    uint16_t classes; /* union of the class masks of the characters stored */
} LEX1_token_t;

/* Called for every token scanned without error, as callback(argument, the
   scanner's callback word, token); a non-zero result discards the token. */
typedef int32_t (*LEX1_callback_t)(void *argument, uint64_t *word, const LEX1_token_t *token);

/* Called as reader(argument, the input element's word, buffer, capacity) to
   fill the buffer; returns the bytes placed (at most `capacity`), 0 (or a
   negative value) at the end of its input. */
typedef int64_t (*LEX1_reader_t)(void *argument, uint64_t *word, char *buffer, uint64_t capacity);

/* Creates a scanner with `lookahead` tokens of look-ahead and a copy of the
   default class table; `callback` may be NULL. Stores the handle. Returns
   LEX1_Success, LEX1_NoStorage, or LEX1_InvalidArgument (`handle` NULL).
   Delete with LEX1_Delete. */
WXR_API uint32_t LEX1_New(LEX1_handle_t *handle, uint32_t lookahead, LEX1_callback_t callback,
                          void *callback_argument);

/* Stores the class mask of byte `value` through `old_mask` (if not NULL), then
   sets it from `new_mask` (if not NULL), for this scanner only. Returns
   LEX1_Success, LEX1_InvalidHandle, or LEX1_InvalidArgument for a value
   outside 0 to 255. */
WXR_API uint32_t LEX1_Character(LEX1_handle_t handle, int32_t value, const uint16_t *new_mask,
                                uint16_t *old_mask);

/* Pushes an input element read through `reader` with a buffer of `size`
   bytes (0: 512). It is read before the elements pushed earlier. Returns
   LEX1_Success, LEX1_NoStorage or LEX1_InvalidHandle. */
WXR_API uint32_t LEX1_Input(LEX1_handle_t handle, LEX1_reader_t reader, void *reader_argument,
                            uint64_t size);

/* Pushes an input element holding a copy of `length` bytes of `text`.
   Returns LEX1_Success, LEX1_NoStorage, LEX1_InvalidHandle, or
   LEX1_InvalidArgument (`text` NULL with a length). */
WXR_API uint32_t LEX1_String(LEX1_handle_t handle, const char *text, uint64_t length);

/* Stores the next token in tokens[0] and up to count - 1 following tokens as
   look-ahead (delivered again by later calls); the rest of the array gets
   the static end-of-scan token. Stores the number delivered. Returns
   LEX1_Success, LEX1_EndOfInput, LEX1_InvalidHandle, LEX1_InvalidArgument
   (count 0) or the status of a failed scan (LEX1_NoTokenStorage,
   LEX1_UnclosedString). */
WXR_API uint32_t LEX1_Token(LEX1_handle_t handle, const LEX1_token_t **tokens, uint32_t count,
                            uint32_t *delivered);

/* Frees the scanner, its input elements and its tokens, and sets *handle to a
   value that is always refused; every other copy of the handle is refused
   from now on too. Returns LEX1_Success or LEX1_InvalidHandle. */
WXR_API uint32_t LEX1_Delete(LEX1_handle_t *handle);

/* ---- argument lists ----------------------------------------------------- */

/* Argument types. */
enum {
    LEX1_ARG_TOKEN = 1,   /* a number, name, word or string */
    LEX1_ARG_LIST = 16,   /* a parenthesised list (or a keyword's several values) */
    LEX1_ARG_KEYWORD = 32 /* name=value or name:value */
};

struct LEX1_list;

/* One argument of a list. Its storage belongs to the tree's root. */
typedef struct LEX1_arg {
    struct LEX1_arg *next; /* next argument of the same list, NULL at the end */
    uint32_t type;         /* LEX1_ARG_... */
    uint32_t reserved;
    union {
        char *text;             /* token: NUL-terminated copy; keyword: its name */
        struct LEX1_list *list; /* list: the list header */
    } data;
    uint64_t length; /* length of the text or name; 0 for a list */
    union {
        struct {
            uint32_t line; /* token: line and index of the token */
            uint32_t index;
        } token;
        struct LEX1_list *value; /* keyword: the list of its value */
    } info;
    int32_t kind;     /* token: LEX1_KIND_... */
    uint16_t classes; /* token: the token's classes */
    uint16_t reserved2;
} LEX1_arg_t;

/* A list header. The root of a tree is its own `root` and holds the storage
   of the whole tree. */
typedef struct LEX1_list {
    struct LEX1_list *enclosing; /* the list this one was opened in; NULL for the root */
    LEX1_arg_t *first;           /* first argument, NULL when empty */
    LEX1_arg_t *owner;           /* the list or keyword argument holding it; NULL for the root */
    uint64_t count;              /* number of arguments */
    struct LEX1_list *parent;    /* the list this one was opened in; NULL for the root */
    struct LEX1_list *root;      /* the root of the tree */
    void *chunks;                /* root only: the storage chunks of the tree */
    int32_t depth;               /* open parentheses: -1 root, 0 keyword value (or closed) */
    int32_t reserved;
} LEX1_list_t;

/* Flags of LEX1_Parse. */
enum {
    LEX1_PARSE_ALL = 0x1,           /* take every argument; one without a slot is an error */
    LEX1_PARSE_LISTS = 0x2,         /* positional arguments may be lists */
    LEX1_PARSE_KEYWORD_LISTS = 0x4, /* a keyword's value may be a list, or empty */
    LEX1_PARSE_QUIET_MISSING = 0x8  /* arguments missing at the list's end: no message */
};

/* Reads all tokens of the scanner and builds the argument tree; stores its
   root in *root (NULL on failure, after freeing what was built). Returns
   LEX1_Success, LEX1_NoStorage, LEX1_InvalidHandle, LEX1_UnclosedString,
   LEX1_Parenthesis (unbalanced, or more than 64 open) or another failing scan
   status. */
WXR_API uint32_t LEX1_ArgList(LEX1_handle_t handle, LEX1_list_t **root);

/* Matches `list` against `positional_min` (capacity *positional_count) positional
   arguments and `keyword_min` (capacity *keyword_count) keywords, named by
   `keyword_names` (abbreviable, case ignored) or stored in order when that is
   NULL. Writes an error line to `stream` (NULL: the default stream), showing
   the argument concerned when there is one. Returns LEX1_Success,
   LEX1_EndOfInput (nothing taken) or LEX1_KeywordBeyond to LEX1_KeywordNeeded;
   the counts hold the numbers taken (0 on error). Without LEX1_PARSE_ALL only
   the first argument is taken and removed. */
WXR_API uint32_t LEX1_Parse(BSS1_format_t *stream, LEX1_list_t *list, uint32_t flags,
                            uint32_t positional_min, uint32_t *positional_count,
                            LEX1_arg_t **positional, uint32_t keyword_min, uint32_t *keyword_count,
                            LEX1_arg_t **keywords, const char *const *keyword_names);

/* Frees a whole tree. Returns LEX1_Success, or LEX1_InvalidHandle when `root`
   is NULL or not a root. */
WXR_API uint32_t LEX1_FreeArgList(LEX1_list_t *root);

WXR_END_DECLS

/* Layout of the records callers see. */
WXR_STATIC_ASSERT(sizeof(LEX1_handle_t) == 16, "LEX1_handle_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_handle_t, check) == 8, "LEX1_handle_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_token_t, text) == 0, "LEX1_token_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_token_t, length) == 8, "LEX1_token_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_token_t, line) == 16, "LEX1_token_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_token_t, index) == 20, "LEX1_token_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_token_t, kind) == 24, "LEX1_token_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_token_t, classes) == 28, "LEX1_token_t layout");
WXR_STATIC_ASSERT(sizeof(LEX1_token_t) == 32, "LEX1_token_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_arg_t, next) == 0, "LEX1_arg_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_arg_t, type) == 8, "LEX1_arg_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_arg_t, data) == 16, "LEX1_arg_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_arg_t, length) == 24, "LEX1_arg_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_arg_t, info) == 32, "LEX1_arg_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_arg_t, kind) == 40, "LEX1_arg_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_arg_t, classes) == 44, "LEX1_arg_t layout");
WXR_STATIC_ASSERT(sizeof(LEX1_arg_t) == 48, "LEX1_arg_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_list_t, enclosing) == 0, "LEX1_list_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_list_t, first) == 8, "LEX1_list_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_list_t, owner) == 16, "LEX1_list_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_list_t, count) == 24, "LEX1_list_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_list_t, parent) == 32, "LEX1_list_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_list_t, root) == 40, "LEX1_list_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_list_t, chunks) == 48, "LEX1_list_t layout");
WXR_STATIC_ASSERT(offsetof(LEX1_list_t, depth) == 56, "LEX1_list_t layout");
WXR_STATIC_ASSERT(sizeof(LEX1_list_t) == 64, "LEX1_list_t layout");

#endif /* LEX1_H */
