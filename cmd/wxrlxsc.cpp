// SPDX-License-Identifier: Apache-2.0
// The lexical scanner: scanner handles, input elements with their look-ahead
// rings, the token state machine and the token ring with its delivery rules.
// A scanner is used by one thread at a time and locks nothing; its handle is
// checked against the handle slots, so a copy kept past LEX1_Delete is
// refused.
#include "cmd/internal.h"
#include "runtime/list.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr LEX1_token_t end_of_scan = {"<end-of-scan>", 13, 0, 0, LEX1_KIND_NONE, 0};

constexpr uint64_t default_input_size = 512;
constexpr uint64_t text_step = 256;

// Continue masks of the states.
constexpr uint16_t name_continue = LEX1_CLASS_NAME | LEX1_CLASS_DECIMAL;
constexpr uint16_t word_continue = LEX1_CLASS_OTHER | LEX1_CLASS_NAME | LEX1_CLASS_DECIMAL;
constexpr uint16_t string_continue = LEX1_CLASS_OTHER | LEX1_CLASS_DELIMITER | LEX1_CLASS_OPERATOR |
                                     LEX1_CLASS_NAME | LEX1_CLASS_DECIMAL | LEX1_CLASS_BLANK;
static_assert(word_continue == 0x1028 && string_continue == 0x1C29);

// States of the token machine; the final state is the token's kind, except
// that a string ended right after an escape is still a string.
enum state_t : int32_t {
    start = 0,
    number = LEX1_KIND_NUMBER,
    word = LEX1_KIND_WORD,
    name = LEX1_KIND_NAME,
    oper = LEX1_KIND_OPERATOR,
    delimiter = LEX1_KIND_DELIMITER,
    string = LEX1_KIND_STRING,
    escaped = 7,
};

void place(WXRLX_iqe_t *e, uint8_t character, uint16_t classes) {
    e->ring[e->fill] = WXRLX_char_t{classes, character};
    e->fill = (e->fill + 1) % WXRLX_LOOKAHEAD;
    ++e->held;
}

// Fills the element's look-ahead ring while it has room and the element has
// input. The first line-end byte of the element chooses its line-end
// character; other line-end bytes are dropped and the chosen one is stored as
// a line feed, so that CR, LF and CR LF texts all count lines once.
void fill_ring(const WXRLX_scanner_t *s, WXRLX_iqe_t *e) {
    while (e->held < WXRLX_LOOKAHEAD && !e->exhausted) {
        if (e->position >= e->valid) {
            int64_t n = 0;
            if (e->reader != nullptr)
                n = e->reader(e->reader_argument, &e->reader_word, e->data, e->capacity);
            if (n > 0) {
                // A reader claiming more than the buffer holds is cut to the buffer.
                e->valid =
                    static_cast<uint64_t>(n) < e->capacity ? static_cast<uint64_t>(n) : e->capacity;
                e->position = 0;
                continue;
            }
            place(e, ' ', LEX1_CLASS_END);
            e->exhausted = true;
            break;
        }
        uint8_t c = static_cast<uint8_t>(e->data[e->position++]);
        const uint16_t classes = s->classes[c];
        if (classes & LEX1_CLASS_LINE_END) {
            if (!e->line_end_chosen && e->line == 1) {
                e->line_end = static_cast<char>(c);
                e->line_end_chosen = true;
            }
            if (!e->line_end_chosen || c != static_cast<uint8_t>(e->line_end)) continue;
            c = '\n';
        }
        place(e, c, classes);
    }
}

// Appends a character to the slot's text, growing the buffer to the next
// multiple of 256 bytes above the length when it is full.
bool append(WXRLX_token_t *slot, uint8_t c) {
    LEX1_token_t &t = slot->token;
    if (t.length == slot->capacity) {
        const uint64_t capacity = (t.length / text_step + 1) * text_step;
        char *grown = static_cast<char *>(std::realloc(slot->buffer, capacity));
        if (grown == nullptr) return false;
        slot->buffer = grown;
        slot->capacity = capacity;
    }
    slot->buffer[t.length++] = static_cast<char>(c);
    return true;
}

} // namespace

WXRLX_iqe_t *WXRLX_NewIQE(WXRLX_scanner_t *scanner, uint64_t size) {
    if (size > UINT64_MAX - sizeof(WXRLX_iqe_t)) return nullptr;
    auto *e = static_cast<WXRLX_iqe_t *>(std::malloc(sizeof(WXRLX_iqe_t) + size));
    if (e == nullptr) return nullptr;
    new (e) WXRLX_iqe_t{};
    e->data = reinterpret_cast<char *>(e + 1);
    e->capacity = size;
    e->line = 1;
    e->next = scanner->input;
    scanner->input = e;
    return e;
}

uint32_t WXRLX_Scan(WXRLX_scanner_t *s, WXRLX_token_t *slot) {
    LEX1_token_t &t = slot->token;
    t = LEX1_token_t{};
    WXRLX_iqe_t *e = s->input;
    if (e == nullptr) return LEX1_EndOfInput;

    int32_t state = start;
    uint16_t mask = 0;
    uint8_t quote = 0;
    bool begun = false;
    auto begin = [&] {
        if (!begun) {
            begun = true;
            t.line = e->line;
            t.index = e->index++;
        }
    };

    for (;;) {
        fill_ring(s, e);
        if (e->held == 0) {
            // A reader may have pushed input on top of its own element.
            WXRLX_iqe_t **link = &s->input;
            while (*link != e)
                link = &(*link)->next;
            *link = e->next;
            std::free(e);
            return LEX1_EndOfInput;
        }
        const WXRLX_char_t ch = e->ring[e->read];
        const uint16_t cls = ch.classes;

        enum { skip, store, give_back, store_end, skip_end, store_unclosed } act;
        if (cls & mask) {
            act = state == start ? skip : store;
        } else {
            switch (state) {
            case start:
                if (cls & LEX1_CLASS_BLANK) {
                    act = skip;
                    mask = LEX1_CLASS_BLANK;
                } else if (cls & LEX1_CLASS_NAME) {
                    state = name;
                    mask = name_continue;
                    act = store;
                } else if (cls & LEX1_CLASS_DECIMAL) {
                    state = number;
                    mask = LEX1_CLASS_DECIMAL;
                    act = store;
                } else if (cls & LEX1_CLASS_QUOTE) {
                    state = string;
                    mask = string_continue;
                    quote = ch.character;
                    begin(); // a string's place is that of its opening quote
                    act = skip;
                } else if (cls & LEX1_CLASS_DELIMITER) {
                    state = delimiter;
                    act = store_end;
                } else if (cls & LEX1_CLASS_OPERATOR) {
                    state = oper;
                    mask = LEX1_CLASS_OPERATOR;
                    act = store;
                } else if (cls & LEX1_CLASS_END) {
                    act = skip;
                } else {
                    state = word;
                    mask = word_continue;
                    act = store;
                }
                break;
            case number:
                if (cls & (LEX1_CLASS_NAME | LEX1_CLASS_OTHER)) {
                    state = word;
                    mask = word_continue;
                    act = store;
                } else {
                    act = give_back;
                }
                break;
            case name:
                if (cls & LEX1_CLASS_OTHER) {
                    state = word;
                    mask = word_continue;
                    act = store;
                } else {
                    act = give_back;
                }
                break;
            case string:
                if (cls & LEX1_CLASS_ESCAPE) {
                    state = escaped;
                    mask = 0;
                    act = skip;
                } else if (cls & LEX1_CLASS_QUOTE) {
                    act = ch.character == quote ? skip_end : store;
                } else if (cls & LEX1_CLASS_END) {
                    act = store_unclosed;
                } else {
                    act = store;
                }
                break;
            case escaped:
                if (cls & LEX1_CLASS_END) {
                    act = store_unclosed;
                } else {
                    state = string;
                    mask = string_continue;
                    act = store;
                }
                break;
            default: // word, operator
                act = give_back;
                break;
            }
        }

        if (act == give_back) break;
        e->read = (e->read + 1) % WXRLX_LOOKAHEAD;
        --e->held;
        if (act == skip || act == skip_end) {
            if (cls & LEX1_CLASS_LINE_END) {
                ++e->line;
                e->index = 0;
            }
            if (act == skip_end) break;
            continue;
        }
        begin();
        t.classes |= cls;
        const bool stored = append(slot, ch.character);
        if (cls & LEX1_CLASS_LINE_END) {
            ++e->line;
            e->index = 0;
        }
        if (!stored) return LEX1_NoTokenStorage;
        if (act == store_unclosed) {
            t.kind = LEX1_KIND_STRING;
            return LEX1_UnclosedString;
        }
        if (act == store_end) break;
    }
    t.kind = state == escaped ? static_cast<int32_t>(LEX1_KIND_STRING) : state;
    return LEX1_Success;
}

uint32_t LEX1_New(LEX1_handle_t *handle, uint32_t lookahead, LEX1_callback_t callback,
                  void *callback_argument) {
    const WXRLX_pab_t *pab = WXRLX_Pab();
    if (handle == nullptr) return LEX1_InvalidArgument;
    const uint64_t ring_size = static_cast<uint64_t>(lookahead) + 3;
    void *block = std::calloc(1, sizeof(WXRLX_scanner_t) + ring_size * sizeof(WXRLX_token_t));
    if (block == nullptr) return LEX1_NoStorage;
    auto *s = new (block) WXRLX_scanner_t{};
    s->callback = callback;
    s->callback_argument = callback_argument;
    std::memcpy(s->classes, pab->classes, sizeof s->classes);
    s->ring_size = ring_size;
    s->ring = reinterpret_cast<WXRLX_token_t *>(s + 1);
    for (uint64_t i = 0; i < ring_size; ++i) {
        WXRLX_token_t *slot = new (&s->ring[i]) WXRLX_token_t{};
        slot->next = &s->ring[(i + 1) % ring_size];
        slot->previous = &s->ring[(i + ring_size - 1) % ring_size];
    }
    s->current = s->pending = &s->ring[0];
    const uint64_t slot = WXRSS_HandleOpen(s, WXRSS_handle_kind::scanner);
    if (slot == 0) {
        std::free(block);
        return LEX1_NoStorage;
    }
    *handle = WXRLX_MakeHandle(slot);
    return LEX1_Success;
}

uint32_t LEX1_Character(LEX1_handle_t handle, int32_t value, const uint16_t *new_mask,
                        uint16_t *old_mask) {
    WXRLX_Pab();
    WXRLX_scanner_t *s = WXRLX_Scanner(handle);
    if (s == nullptr) return LEX1_InvalidHandle;
    if (value < 0 || value > 255) return LEX1_InvalidArgument;
    if (old_mask != nullptr) *old_mask = s->classes[value];
    if (new_mask != nullptr) s->classes[value] = *new_mask;
    return LEX1_Success;
}

uint32_t LEX1_Input(LEX1_handle_t handle, LEX1_reader_t reader, void *reader_argument,
                    uint64_t size) {
    WXRLX_Pab();
    WXRLX_scanner_t *s = WXRLX_Scanner(handle);
    if (s == nullptr) return LEX1_InvalidHandle;
    WXRLX_iqe_t *e = WXRLX_NewIQE(s, size == 0 ? default_input_size : size);
    if (e == nullptr) return LEX1_NoStorage;
    e->reader = reader;
    e->reader_argument = reader_argument;
    return LEX1_Success;
}

uint32_t LEX1_String(LEX1_handle_t handle, const char *text, uint64_t length) {
    WXRLX_Pab();
    WXRLX_scanner_t *s = WXRLX_Scanner(handle);
    if (s == nullptr) return LEX1_InvalidHandle;
    if (text == nullptr && length != 0) return LEX1_InvalidArgument;
    WXRLX_iqe_t *e = WXRLX_NewIQE(s, length);
    if (e == nullptr) return LEX1_NoStorage;
    if (length != 0) std::memcpy(e->data, text, length);
    e->valid = length;
    return LEX1_Success;
}

uint32_t LEX1_Token(LEX1_handle_t handle, const LEX1_token_t **tokens, uint32_t count,
                    uint32_t *delivered) {
    WXRLX_Pab();
    WXRLX_scanner_t *s = WXRLX_Scanner(handle);
    if (s == nullptr) return LEX1_InvalidHandle;
    if (count == 0 || tokens == nullptr) return LEX1_InvalidArgument;

    // Scan ahead until the ring is full or a scan fails. The loop tests the
    // status of the slot it has reached, which may remain from an earlier
    // use of that slot: a failure waiting there ends the look-ahead early.
    s->current->status = LEX1_Success;
    while (s->current->next != s->pending && s->current->status == LEX1_Success) {
        WXRLX_token_t *slot = s->current;
        slot->status = WXRLX_Scan(s, slot);
        if (slot->status == LEX1_Success) {
            slot->token.text = slot->buffer != nullptr ? slot->buffer : "";
            if (s->callback != nullptr &&
                s->callback(s->callback_argument, &s->callback_word, &slot->token) != 0)
                continue;
        }
        s->current = slot->next;
    }

    // Deliver: only the first token is consumed; the others are look-ahead.
    uint32_t n = 0;
    for (WXRLX_token_t *slot = s->pending;
         slot != s->current && n < count && slot->status == LEX1_Success; slot = slot->next)
        tokens[n++] = &slot->token;

    uint32_t result = LEX1_Success;
    if (n > 0) {
        s->pending = s->pending->next;
    } else {
        result = s->pending->status != LEX1_Success ? s->pending->status
                                                    : static_cast<uint32_t>(LEX1_EndOfInput);
        if (s->pending != s->current) s->pending = s->pending->next;
    }
    for (uint32_t i = n; i < count; ++i)
        tokens[i] = &end_of_scan;
    if (delivered != nullptr) *delivered = n;
    return result;
}

uint32_t LEX1_Delete(LEX1_handle_t *handle) {
    WXRLX_Pab();
    if (handle == nullptr || !WXRLX_CheckWordHolds(*handle)) return LEX1_InvalidHandle;
    // Closing the slot is what refuses every other copy of the handle.
    auto *s = static_cast<WXRLX_scanner_t *>(
        WXRSS_HandleClose(handle->scanner, WXRSS_handle_kind::scanner));
    if (s == nullptr) return LEX1_InvalidHandle;
    WXRSS_FreeList(s->input);
    for (uint64_t i = 0; i < s->ring_size; ++i)
        std::free(s->ring[i].buffer);
    std::free(s);
    handle->scanner = 0;
    handle->check = WXRLX_HANDLE_DELETED;
    return LEX1_Success;
}
