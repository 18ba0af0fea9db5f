// SPDX-License-Identifier: Apache-2.0
// String expression evaluation: expands references to variables and system
// information.
//
// One scan walks the input; a reference pushes a frame that saves the rest of
// the current text and makes the variable's unevaluated text current, so
// nested references are expanded by the same scan and the frames form the
// stack on which a recursive reference is detected. Pieces of output and
// frames come from an arena that is freed as a whole at the end. One
// evaluation is bounded in what its references add (1 MiB beyond the text's
// own length) and in references expanded, so a text whose expansion grows
// exponentially ends with a marker instead of running on; the text itself is
// never cut. Whatever storage cannot be had is reported to the caller, so
// that a result with pieces missing is not kept as a variable's value.
#include "env/internal.h"
#include "runtime/arena.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char trailing_marker[] = " <=== Trailing ampersand not allowed";
constexpr const char open_marker[] = " <=== Open expression";
constexpr const char invalid_marker[] = " <=== Invalid reference";
constexpr const char recursive_marker[] = " <=== Recursive reference";
constexpr const char too_long_marker[] = " <=== Expansion too long";

struct piece_t {
    piece_t *next;
    const char *text;
    uint64_t length;
};

struct output_t {
    piece_t *first = nullptr;
    piece_t *last = nullptr;
    uint64_t total = 0;
};

// Room from the evaluation's arena (runtime/arena.h): only the block at hand
// is tried, and everything is freed when the evaluation ends.
void *alloc_mem(WXRSS_ScopedArena *arena, uint64_t size) {
    return arena->allocate(size);
}

// Appends a copy of the text as a piece; false when the arena gives no room.
bool return_string(output_t *out, WXRSS_ScopedArena *arena, const char *text, uint64_t length) {
    if (length == 0) return true;
    if (length > UINT64_MAX - sizeof(piece_t)) return false;
    auto *p = static_cast<piece_t *>(alloc_mem(arena, sizeof(piece_t) + length));
    if (p == nullptr) return false;
    char *copy = reinterpret_cast<char *>(p + 1);
    std::memcpy(copy, text, length);
    p->next = nullptr;
    p->text = copy;
    p->length = length;
    if (out->last != nullptr)
        out->last->next = p;
    else
        out->first = p;
    out->last = p;
    out->total += length;
    return true;
}

struct frame_t {
    frame_t *next;
    char *name;
    uint64_t name_length;
    const char *resume;
    uint64_t resume_length;
};

bool reference_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

class scanner {
  public:
    scanner(WXRSS_cvt_t *cvt, char prefix, uint64_t limit) : cvt_(cvt), p_(prefix), limit_(limit) {}

    void run(const char *text, uint64_t length);
    char *join();
    bool short_of_memory() const { return short_; }

  private:
    // Appends output, ending the scan when the bound is reached.
    bool emit(const char *text, uint64_t length);
    void piece(const char *text, uint64_t length) {
        if (!return_string(&out_, &arena_, text, length)) short_ = true;
    }
    void mark(const char *marker) { piece(marker, std::strlen(marker)); }
    bool on_stack(const char *name, uint64_t length) const;
    bool expand(const char *name, uint64_t length);

    WXRSS_cvt_t *cvt_;
    char p_;
    uint64_t limit_; // of the output: the text's own length and what references may add
    bool short_ = false;
    WXRSS_ScopedArena arena_;
    output_t out_;
    frame_t *stack_ = nullptr;
    uint32_t references_ = 0;
    const char *cur_ = nullptr;
    uint64_t left_ = 0;
};

bool scanner::emit(const char *text, uint64_t length) {
    if (length > limit_ - out_.total) {
        piece(text, limit_ - out_.total);
        mark(too_long_marker);
        return false;
    }
    piece(text, length);
    return true;
}

bool scanner::on_stack(const char *name, uint64_t length) const {
    for (const frame_t *f = stack_; f != nullptr; f = f->next)
        if (f->name_length == length && WXRSS_SameName(f->name, name, length)) return true;
    return false;
}

// Steps 8 to 11 of a reference: false ends the scan.
bool scanner::expand(const char *name, uint64_t length) {
    if (++references_ > WXRSS_EVAL_REFERENCE_LIMIT) {
        mark(too_long_marker);
        return false;
    }
    auto *f = static_cast<frame_t *>(alloc_mem(&arena_, sizeof(frame_t) + length + 1));
    if (f == nullptr) {
        short_ = true;
        return false;
    }
    f->name = reinterpret_cast<char *>(f + 1);
    std::memcpy(f->name, name, length);
    f->name[length] = '\0';
    f->name_length = length;
    f->resume = cur_;
    f->resume_length = left_;
    f->next = stack_;
    stack_ = f;

    // A reference name is always a valid store name: no entry means no
    // storage for it, and a value the process environment may hold is missed.
    WXRSS_var_t *e = WXRSS_VarFind(cvt_, f->name, length, nullptr, WXRSS_find::or_create);
    if (e == nullptr) short_ = true;
    if (e != nullptr && e->text != nullptr) {
        cur_ = e->text;
        left_ = e->text_length;
        return true;
    }
    const int32_t key = WXRSS_InfoKey(f->name, length);
    if (key >= 0) {
        const uint64_t n = WXRSS_GetInfo(cvt_, static_cast<uint32_t>(key), nullptr, 0);
        if (n != 0) {
            if (auto *value = static_cast<char *>(alloc_mem(&arena_, n + 1))) {
                WXRSS_GetInfo(cvt_, static_cast<uint32_t>(key), value, n + 1);
                if (e != nullptr && WXRSS_VarSet(cvt_, e, value, n, WXRSS_set::replace))
                    e->flags |= WXRSS_VAR_LITERAL;
                if (!emit(value, n)) return false;
            } else {
                short_ = true;
            }
        }
    }
    left_ = 0;
    return true;
}

void scanner::run(const char *text, uint64_t length) {
    cur_ = text;
    left_ = length;
    for (;;) {
        const void *at = left_ != 0 ? std::memchr(cur_, p_, left_) : nullptr;
        const uint64_t plain =
            at != nullptr ? static_cast<uint64_t>(static_cast<const char *>(at) - cur_) : left_;
        if (!emit(cur_, plain)) return;
        cur_ += plain;
        left_ -= plain;
        if (left_ == 0) {
            if (stack_ == nullptr) return;
            cur_ = stack_->resume;
            left_ = stack_->resume_length;
            stack_ = stack_->next;
            continue;
        }
        ++cur_; // the reference character
        --left_;
        if (left_ == 0) {
            mark(trailing_marker);
            return;
        }
        if (*cur_ == p_) {
            if (!emit(cur_, 1)) return;
            ++cur_;
            --left_;
            continue;
        }
        const char *name;
        uint64_t n = 0;
        if (*cur_ == '(') {
            ++cur_;
            --left_;
            name = cur_;
            while (n < left_ && reference_char(static_cast<unsigned char>(name[n])))
                ++n;
            if (n == left_) {
                if (emit(name, n)) mark(open_marker);
                return;
            }
            if (name[n] != ')') {
                if (emit(name, n)) mark(invalid_marker);
                return;
            }
            cur_ += n + 1;
            left_ -= n + 1;
        } else {
            name = cur_;
            while (n < left_ && reference_char(static_cast<unsigned char>(name[n])))
                ++n;
            cur_ += n;
            left_ -= n;
        }
        if (n == 0) continue;
        if (on_stack(name, n)) {
            if (emit(name, n)) mark(recursive_marker);
            return;
        }
        if (!expand(name, n)) return;
    }
}

char *scanner::join() {
    if (out_.total == 0) return nullptr;
    auto *text = static_cast<char *>(std::malloc(out_.total + 1));
    if (text == nullptr) {
        short_ = true;
        return nullptr;
    }
    char *p = text;
    for (const piece_t *piece = out_.first; piece != nullptr; piece = piece->next) {
        std::memcpy(p, piece->text, piece->length);
        p += piece->length;
    }
    *p = '\0';
    return text;
}

} // namespace

char *WXRSS_EvaluateString(WXRSS_cvt_t *cvt, const char *text, uint64_t length,
                           bool *short_of_memory) {
    if (short_of_memory != nullptr) *short_of_memory = false;
    if (text == nullptr || length == 0) return nullptr;
    // Shortages met here or by what the evaluation asks for (system
    // information computed, the reference character's entry made).
    const uint64_t shortages = WXRSS_Shortages();
    char *result = nullptr;
    const WXRSS_var_t *prefix = WXRSS_PrefixEntry(cvt);
    if (prefix == nullptr) WXRSS_NoteShortage();
    const bool expands = prefix != nullptr && prefix->text != nullptr && prefix->text_length == 1;
    if (!expands || std::memchr(text, prefix->text[0], length) == nullptr) {
        // Nothing to expand: the text itself, at any length.
        if (length < UINT64_MAX) result = static_cast<char *>(std::malloc(length + 1));
        if (result != nullptr) {
            std::memcpy(result, text, length);
            result[length] = '\0';
        } else {
            WXRSS_NoteShortage();
        }
    } else {
        const uint64_t limit = length < UINT64_MAX - WXRSS_EVAL_EXPANSION_LIMIT
                                   ? length + WXRSS_EVAL_EXPANSION_LIMIT
                                   : UINT64_MAX - 1;
        scanner s(cvt, prefix->text[0], limit);
        s.run(text, length);
        result = s.join();
        if (s.short_of_memory()) WXRSS_NoteShortage();
    }
    if (short_of_memory != nullptr) *short_of_memory = WXRSS_Shortages() != shortages;
    return result;
}
