// SPDX-License-Identifier: Apache-2.0
// Scans fuzzer text, builds the argument tree and parses it against a fixed
// keyword table under every flag combination, writing the messages to a
// stream that discards them. The first byte picks the look-ahead and whether
// the text arrives as one string, as two stacked strings or through a reader
// with a small buffer.
#include "bss1.h"
#include "lex1.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t discard(void *, uint8_t *, uint64_t) {
    return 0;
}

// The text is borrowed from the fuzzer's input. The offset at starts at 0 and never passes size,
// so size - at cannot wrap.
struct reader_state {
    const char *text;
    size_t size;
    size_t at;
};

int64_t read_some(void *argument, uint64_t *, char *buffer, uint64_t capacity) {
    auto *r = static_cast<reader_state *>(argument);
    // Ten bytes read with a capacity of 4 arrive as 4, 4 and 2. After that n is 0, so every later
    // call copies nothing and returns 0.
    size_t n = r->size - r->at;
    if (n > capacity) n = capacity;
    std::memcpy(buffer, r->text + r->at, n);
    r->at += n;
    return static_cast<int64_t>(n);
}

// "in" is also the beginning of "info", and "level" and "list" share their first letter, so the
// table holds names that overlap.
const char *const names[] = {"unit", "entry", "comp", "level", "list", "in", "info"};
constexpr uint32_t name_count = sizeof names / sizeof names[0];

void check(bool ok) {
    if (!ok) std::abort();
}

// Walks the tree without recursion, checking each list's links and count.
void walk(const LEX1_list_t *root) {
    // No stack is kept: the way back up is through each list's owner and parent, and seen counts
    // only the arguments already finished in the current list.
    const LEX1_list_t *list = root;
    const LEX1_arg_t *a = root->first;
    uint64_t seen = 0;
    for (;;) {
        if (a == nullptr) {
            check(seen == list->count);
            if (list == root) return;
            const LEX1_arg_t *owner = list->owner;
            check(owner != nullptr && list->root == root);
            list = list->parent;
            // Recount the parent from its first argument up to the owner.
            seen = 0;
            // The count was lost on the way down, so it is rebuilt here. If the owner is the third
            // argument, the loop counts 2, the step after it makes 3, and the walk goes on from
            // the fourth.
            for (const LEX1_arg_t *p = list->first; p != owner; p = p->next)
                ++seen;
            ++seen;
            a = owner->next;
            continue;
        }
        // A keyword without a value list, like a token, leaves this null and is counted as a leaf.
        const LEX1_list_t *down = nullptr;
        if (a->type == LEX1_ARG_KEYWORD)
            down = a->info.value;
        else if (a->type == LEX1_ARG_LIST)
            down = a->data.list;
        else
            check(a->type == LEX1_ARG_TOKEN && a->data.text[a->length] == '\0');
        if (down != nullptr) {
            // Both links are checked before the descent because the climb back relies on them.
            check(down->owner == a && down->parent == list);
            list = down;
            a = down->first;
            seen = 0;
            continue;
        }
        ++seen;
        a = a->next;
    }
}

bool push_input(LEX1_handle_t h, uint8_t mode, const char *text, size_t size, reader_state *r) {
    // Bits 2 and 3 of the mode choose the source, with 0 and 3 both giving one string. Mode 0x38
    // gives source 2 and, from its upper four bits, a capacity of 1 + 3 = 4.
    switch ((mode >> 2) & 3) {
    case 1: {
        const size_t half = size / 2;
        // The second half is pushed first so that the first half lies on top and the text is still
        // read in its own order.
        return LEX1_String(h, text + half, size - half) == LEX1_Success &&
               LEX1_String(h, text, half) == LEX1_Success;
    }
    case 2:
        *r = {text, size, 0};
        return LEX1_Input(h, read_some, r, 1 + (mode >> 4)) == LEX1_Success;
    default:
        return LEX1_String(h, text, size) == LEX1_Success;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    const uint8_t mode = data[0];
    const char *text = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;

    BSS1_format_t *stream = nullptr;
    if (BSS1_NewFormat(&stream, nullptr, discard, 256, 0) != STC1_Success) return 0;

    // The token stream on its own, with look-ahead; a copy of the handle is
    // refused once the scanner is deleted.
    {
        LEX1_handle_t h;
        reader_state r{};
        check(LEX1_New(&h, mode & 3, nullptr, nullptr) == LEX1_Success);
        // Taken by value while the scanner is alive, since LEX1_Delete is given only the address
        // of h.
        const LEX1_handle_t copy = h;
        if (push_input(h, mode, text, length, &r)) {
            const LEX1_token_t *t[6];
            uint32_t n = 0;
            for (int i = 0; i < 10000; ++i) {
                const uint32_t rc = LEX1_Token(h, t, 6, &n);
                // The look-ahead is at most 3, so n is at most 5 and at least one of the six slots
                // is left for the filler check below.
                check(n <= (mode & 3) + 2u);
                // The first call never ends the loop, so the scanner is called again even after an
                // immediate end of input.
                if (rc == LEX1_EndOfInput && i > 0 && n == 0) break;
                for (uint32_t k = 0; k < n; ++k)
                    check(t[k]->kind >= 1 && t[k]->kind <= 6 && t[k]->text != nullptr);
                for (uint32_t k = n; k < 6; ++k)
                    check(t[k]->kind == 0 && t[k]->length == 13);
            }
        }
        check(LEX1_Delete(&h) == LEX1_Success);
        const LEX1_token_t *t[1];
        uint32_t n = 0;
        check(LEX1_Token(copy, t, 1, &n) == LEX1_InvalidHandle);
        check(LEX1_String(copy, text, length) == LEX1_InvalidHandle);
    }

    for (uint32_t flags = 0; flags < 16; ++flags) {
        LEX1_handle_t h;
        reader_state r{};
        check(LEX1_New(&h, 2, nullptr, nullptr) == LEX1_Success);
        LEX1_list_t *root = nullptr;
        // Preset to a failure, so that a refused push takes the same path as a failed ArgList,
        // with root still null.
        uint32_t rc = LEX1_NoStorage;
        if (push_input(h, mode, text, length, &r)) rc = LEX1_ArgList(h, &root);
        // The scanner goes before the tree is used, so the walks and parses below also show that
        // the tree stands without it.
        check(LEX1_Delete(&h) == LEX1_Success);
        if (rc != LEX1_Success) {
            check(root == nullptr);
            continue;
        }
        walk(root);
        LEX1_arg_t *positional[3];
        LEX1_arg_t *keywords[name_count];
        for (int round = 0; round < 4 && root->count != 0; ++round) {
            // Set afresh in every round: they go in as the sizes of the two arrays and come back
            // as the numbers filled, or both 0 on failure.
            uint32_t npos = 3, nkw = name_count;
            rc = LEX1_Parse(stream, root, flags, flags & 1, &npos, positional, 0, &nkw, keywords,
                            names);
            check(rc == LEX1_Success || rc == LEX1_EndOfInput ||
                  (rc >= LEX1_KeywordBeyond && rc <= LEX1_KeywordNeeded));
            check(rc == LEX1_Success ? npos <= 3 && nkw <= name_count : npos == 0 && nkw == 0);
            // With the low flag bit set one round is enough; otherwise the same tree is parsed up
            // to four times, until its count reaches 0.
            if (flags & 1) break;
        }
        uint32_t any = 8;
        LEX1_arg_t *slots[8];
        LEX1_Parse(stream, root, flags | 1, 0, &any, slots, 0, nullptr, nullptr, nullptr);
        // The links and counts must still hold after all the parses, whatever they returned.
        walk(root);
        check(LEX1_FreeArgList(root) == LEX1_Success);
    }
    BSS1_EndFormat(stream);
    return 0;
}
