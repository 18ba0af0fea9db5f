// SPDX-License-Identifier: Apache-2.0
// Argument lists: the tree of tokens, parenthesised lists and keyword
// arguments built from all tokens of a scanner. Every header and argument of
// a tree is carved from chunks held by its root and freed only with the whole
// tree.
#include "cmd/internal.h"
#include "runtime/arena.h"

#include <cstring>

namespace {

constexpr uint64_t largest_request = UINT64_MAX / 4;

// The root's arena: its one pointer lives in the root's `chunks`.
WXRSS_arena_t arena_of(const LEX1_list_t *root) {
    return WXRSS_arena_t{static_cast<WXRSS_arena_block_t *>(root->chunks)};
}

// Zero-filled room for `size` bytes, raised to a multiple of 64, from the
// tree's arena: carved from the block at hand, so the cost does not grow
// with the number of blocks.
void *get_stg(LEX1_list_t *list, uint64_t size) {
    if (size > largest_request) return nullptr;
    LEX1_list_t *root = list->root;
    WXRSS_arena_t arena = arena_of(root);
    void *block = WXRSS_ArenaAllocate(&arena, (size + WXRLX_BLOCK_UNIT - 1) / WXRLX_BLOCK_UNIT *
                                                  WXRLX_BLOCK_UNIT);
    root->chunks = arena.current;
    return block;
}

void free_tree(LEX1_list_t *root) {
    WXRSS_arena_t arena = arena_of(root);
    WXRSS_ArenaRelease(&arena);
}

uint32_t new_list(LEX1_list_t *list, LEX1_list_t **out) {
    auto *l = static_cast<LEX1_list_t *>(get_stg(list, sizeof(LEX1_list_t)));
    if (l == nullptr) return LEX1_NoStorage;
    l->enclosing = list;
    l->parent = list;
    l->root = list->root;
    l->depth = 0;
    *out = l;
    return LEX1_Success;
}

// Appends a token argument, or with a null token a list argument together
// with its new list. While a list is open its `first` is its last argument
// and the arguments form a circle, so appending needs no walk.
uint32_t new_arg(LEX1_list_t *list, const LEX1_token_t *token, LEX1_arg_t **out) {
    const uint64_t length = token != nullptr ? token->length : 0;
    if (length > largest_request) return LEX1_NoStorage;
    auto *a = static_cast<LEX1_arg_t *>(get_stg(list, WXRLX_BLOCK_UNIT + length + 1));
    if (a == nullptr) return LEX1_NoStorage;
    if (token != nullptr) {
        char *text = reinterpret_cast<char *>(a + 1);
        if (length != 0) std::memcpy(text, token->text, length);
        text[length] = '\0';
        a->type = LEX1_ARG_TOKEN;
        a->data.text = text;
        a->length = length;
        a->info.token.line = token->line;
        a->info.token.index = token->index;
        a->kind = token->kind;
        a->classes = token->classes;
    } else {
        LEX1_list_t *l = nullptr;
        if (new_list(list, &l) != LEX1_Success) return LEX1_NoStorage;
        a->type = LEX1_ARG_LIST;
        a->data.list = l;
        l->owner = a;
    }
    LEX1_arg_t *last = list->first;
    if (last == nullptr) {
        a->next = a;
    } else {
        a->next = last->next;
        last->next = a;
    }
    list->first = a;
    ++list->count;
    *out = a;
    return LEX1_Success;
}

// Turns the circle of an open list into a chain from its first argument.
void fixup_list(LEX1_list_t *list) {
    LEX1_arg_t *last = list->first;
    if (last == nullptr) return;
    list->first = last->next;
    last->next = nullptr;
}

// Closes the lists that are complete (depth 0: a keyword's value after its
// one token or list, a parenthesised list after its ')') and returns the list
// to continue in.
LEX1_list_t *close_complete(LEX1_list_t *list) {
    while (list->depth == 0) {
        fixup_list(list);
        list = list->parent;
    }
    return list;
}

bool is_delimiter(const LEX1_token_t *t, char c) {
    return t->kind == LEX1_KIND_DELIMITER && t->length == 1 && t->text[0] == c;
}

bool is_separator(const LEX1_token_t *t) {
    return t->kind == LEX1_KIND_OPERATOR && t->length == 1 &&
           (t->text[0] == '=' || t->text[0] == ':');
}

} // namespace

uint32_t LEX1_ArgList(LEX1_handle_t handle, LEX1_list_t **root_out) {
    WXRLX_Pab();
    if (WXRLX_Scanner(handle) == nullptr) {
        if (root_out != nullptr) *root_out = nullptr;
        return LEX1_InvalidHandle;
    }
    if (root_out == nullptr) return LEX1_InvalidArgument;
    *root_out = nullptr;

    WXRSS_arena_t arena;
    auto *root = static_cast<LEX1_list_t *>(WXRSS_ArenaAllocate(&arena, WXRLX_BLOCK_UNIT));
    if (root == nullptr) return LEX1_NoStorage;
    root->root = root;
    root->chunks = arena.current;
    root->depth = -1;

    LEX1_list_t *current = root;
    int32_t open = 0; // parenthesised lists open at once
    bool skip = false;
    uint32_t status;
    uint32_t result = LEX1_Success;
    for (;;) {
        const LEX1_token_t *t[3];
        uint32_t delivered = 0;
        status = LEX1_Token(handle, t, 3, &delivered);
        if (status != LEX1_Success) break;
        const LEX1_token_t *t0 = t[0];
        const LEX1_token_t *t1 = t[1];
        if (skip) {
            skip = false;
            continue;
        }
        if (is_delimiter(t0, '(')) {
            // Bounded so that a hostile line cannot build an arbitrarily deep tree.
            if (open == WXRLX_MAX_NESTING) {
                result = LEX1_Parenthesis;
                break;
            }
            LEX1_arg_t *a = nullptr;
            if ((result = new_arg(current, nullptr, &a)) != LEX1_Success) break;
            current = a->data.list;
            ++current->depth;
            ++open;
        } else if (is_delimiter(t0, ')')) {
            if (current == root) {
                result = LEX1_Parenthesis;
                break;
            }
            if (--current->depth == 0) --open;
            current = close_complete(current);
        } else if (t0->kind == LEX1_KIND_OPERATOR || t0->kind == LEX1_KIND_DELIMITER) {
            // separators only
        } else {
            LEX1_arg_t *a = nullptr;
            if ((result = new_arg(current, t0, &a)) != LEX1_Success) break;
            if (t0->kind == LEX1_KIND_NAME && is_separator(t1)) {
                LEX1_list_t *value = nullptr;
                if ((result = new_list(current, &value)) != LEX1_Success) break;
                a->type = LEX1_ARG_KEYWORD;
                a->info.value = value;
                value->owner = a;
                current = value;
                skip = true;
            } else {
                current = close_complete(current);
            }
        }
    }
    // A failed scan is reported as itself, not as the parenthesis it left open.
    if (result == LEX1_Success && status != LEX1_Success && status != LEX1_EndOfInput)
        result = status;
    if (result == LEX1_Success) {
        current = close_complete(current);
        if (current != root) result = LEX1_Parenthesis;
    }
    if (result != LEX1_Success) {
        free_tree(root);
        return result;
    }
    fixup_list(root);
    *root_out = root;
    return LEX1_Success;
}

uint32_t LEX1_FreeArgList(LEX1_list_t *root) {
    WXRLX_Pab();
    if (root == nullptr || root->root != root) return LEX1_InvalidHandle;
    free_tree(root);
    return LEX1_Success;
}
