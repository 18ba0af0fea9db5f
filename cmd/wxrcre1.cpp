// SPDX-License-Identifier: Apache-2.0
// CRF1_Execute: one command line on a console. The first word selects a
// command by unique prefix, the next a subcommand by its full name; every
// message goes to the console like the handlers' output.
#include "cmd/registry.h"
#include "ras/trace.h"
#include "runtime/internal.h"

#include "res1.h"

#include <cstdlib>
#include <cstring>

WXRCR_UNIT("wxrcre1");

namespace {

constexpr uint32_t scanner_lookahead = 2;

// A copy of the command word, which the argument list's scan may overwrite:
// in place when short, else on the heap.
class WordCopy {
  public:
    WordCopy(const char *text, uint64_t length) : length_(length) {
        char *copy = length <= sizeof small_ ? small_ : static_cast<char *>(std::malloc(length));
        if (copy != nullptr && length != 0) std::memcpy(copy, text, length);
        text_ = copy;
    }
    ~WordCopy() {
        if (text_ != small_) std::free(text_);
    }
    WordCopy(const WordCopy &) = delete;
    WordCopy &operator=(const WordCopy &) = delete;
    // The copy; `fallback` (the same letters, from the manager's name) when
    // no storage could be had for it.
    const char *text(const char *fallback) const { return text_ != nullptr ? text_ : fallback; }
    int64_t length() const { return static_cast<int64_t>(length_); }

  private:
    char small_[64];
    char *text_;
    uint64_t length_;
};

// The usage text of a command with subcommands: the most recently registered
// first, those without a description left out.
void write_usage(WXRCR_cvt_t *cvt, WXRCR_mcb_t *m, BSS1_format_t *stream) {
    BSS1_PrintFormat(stream,
                     "\nusage: %s <subcommand> ...\n"
                     "   or: %s (<subcommand> ...) (<subcommand> ...) ...\n\n"
                     "subcommand list:\n\n",
                     m->name, m->name);
    WXRSS_LockGuard guard(cvt->registry_lock);
    for (WXRCR_subcommand_t *s = m->subcommands; s != nullptr; s = s->next)
        if (s->description_length != 0)
            BSS1_PrintFormat(stream, "%20s: %s\n", s->name, s->description);
}

// Runs the subcommands of one line: one, or one per parenthesised list.
uint32_t run_subcommands(WXRCR_cvt_t *cvt, WXRCR_mcb_t *m, LEX1_list_t *root, BSS1_format_t *stream,
                         CRF1_context_t *context) {
    uint32_t result = 0;
    LEX1_list_t *current = root;
    while (current != nullptr) {
        LEX1_arg_t *word[1] = {};
        uint32_t positional = 1;
        uint32_t keywords = 0;
        const uint32_t parsed = LEX1_Parse(stream, current, LEX1_PARSE_LISTS, 1, &positional, word,
                                           0, &keywords, nullptr, nullptr);
        if (parsed != LEX1_Success) {
            write_usage(cvt, m, stream);
            return parsed;
        }
        if (word[0]->type == LEX1_ARG_LIST) {
            current = word[0]->data.list;
            continue;
        }
        CRF1_handler_t handler = nullptr;
        void *subcommand_context = nullptr;
        {
            WXRSS_LockGuard guard(cvt->registry_lock);
            for (WXRCR_subcommand_t *s = m->subcommands; s != nullptr; s = s->next)
                if (s->name_length == word[0]->length &&
                    WXRCR_SameName(s->name, word[0]->data.text, s->name_length)) {
                    handler = s->handler;
                    subcommand_context = s->context;
                    break;
                }
        }
        if (handler == nullptr) {
            BSS1_PrintFormat(stream, "subcommand %.*s not recognized\n",
                             static_cast<int64_t>(word[0]->length), word[0]->data.text);
            return result;
        }
        context->subcommand_context = subcommand_context;
        result = handler(current, stream, context);
        current = current->enclosing;
        if (current != nullptr && current->count == 0) current = nullptr;
    }
    return result;
}

// The manager that `word` abbreviates, with a use taken when it has a handle.
// Writes the message and stores the result when there is none or several.
WXRCR_mcb_t *select_manager(WXRCR_cvt_t *cvt, const LEX1_token_t *word, BSS1_format_t *stream,
                            uint32_t *result) {
    WXRCR_mcb_t *match = nullptr;
    uint32_t matches = 0;
    uint32_t handle = 0;
    {
        WXRSS_LockGuard guard(cvt->registry_lock);
        WXRSS_RingForEach<WXRCR_mcb_t>(&cvt->managers, [&](WXRCR_mcb_t *m) {
            if (m->name_length >= word->length &&
                WXRCR_SameName(m->name, word->text, word->length)) {
                ++matches;
                match = m;
                handle = m->handle;
            }
        });
    }
    const int64_t length = static_cast<int64_t>(word->length);
    if (matches > 1) {
        BSS1_PrintFormat(stream, "Command %.*s is ambiguous\n", length, word->text);
        *result = CRF1_Ambiguous;
        return nullptr;
    }
    // Only a manager without a handle lives for ever. One with a handle is
    // checked through it: a manager whose last use is going has its handle
    // revoked before it leaves the list, and is then not found.
    void *object = nullptr;
    if (matches == 0 ||
        (handle != 0 &&
         (RES1_Use(handle, cvt->manager_type, &object) != STC1_Success || object != match))) {
        if (object != nullptr) RES1_Drop(handle);
        BSS1_PrintFormat(stream, "Command %.*s not found\n", length, word->text);
        *result = CRF1_NotFound;
        return nullptr;
    }
    return match;
}

// Everything after the console's use is taken and its lines serialised.
uint32_t execute(WXRCR_cvt_t *cvt, WXRCR_ccb_t *c, const char *line, uint64_t length) {
    BSS1_format_t *stream = c->format;
    LEX1_handle_t scanner;
    if (LEX1_New(&scanner, scanner_lookahead, nullptr, nullptr) != LEX1_Success) {
        BSS1_PrintFormat(stream, "Status code %u returned from LEX1_Scan\n",
                         uint32_t{CRF1_ScannerFailed});
        return CRF1_ScannerFailed;
    }
    struct ScannerGuard {
        LEX1_handle_t *h;
        ~ScannerGuard() { LEX1_Delete(h); }
    } scanner_guard{&scanner};

    uint32_t rc = LEX1_String(scanner, line, length);
    if (rc != LEX1_Success) {
        BSS1_PrintFormat(stream, "LEX1_String status code %u\n", rc);
        return rc;
    }
    const LEX1_token_t *token[1];
    uint32_t delivered = 0;
    rc = LEX1_Token(scanner, token, 1, &delivered);
    if (rc != LEX1_Success) {
        BSS1_PrintFormat(stream, "LEX1_Token status code %u\n", rc);
        return rc;
    }
    const LEX1_token_t *word = token[0];
    if (word->kind == LEX1_KIND_OPERATOR && word->length == 1 && word->text[0] == '?') {
        WXRSS_LockGuard guard(cvt->registry_lock);
        WXRSS_RingForEach<WXRCR_mcb_t>(&cvt->managers, [&](WXRCR_mcb_t *m) {
            if (m->description_length != 0)
                BSS1_PrintFormat(stream, "%16.*s: %.*s\n", static_cast<int64_t>(m->name_length),
                                 m->name, static_cast<int64_t>(m->description_length),
                                 m->description);
        });
        return 0;
    }
    if (word->kind != LEX1_KIND_NAME) {
        BSS1_PrintFormat(stream, "LEX1_String status code %u,%u,%u,'%.*s'\n", 0u,
                         static_cast<uint32_t>(word->kind), static_cast<uint32_t>(word->length),
                         static_cast<int64_t>(word->length), word->text);
        return 0;
    }

    uint32_t result = 0;
    WXRCR_mcb_t *m = select_manager(cvt, word, stream, &result);
    if (m == nullptr) return result;
    const uint32_t handle = m->handle;
    const WordCopy command(word->text, word->length);

    LEX1_list_t *root = nullptr;
    rc = LEX1_ArgList(scanner, &root);
    if (rc != LEX1_Success) {
        BSS1_PrintFormat(stream, "LEX1_ArgList(%u): %.*s not found\n", rc, command.length(),
                         command.text(m->name));
        result = rc;
    } else {
        CRF1_context_t context = {sizeof(CRF1_context_t), 0, m->context, nullptr, c->handle, 0};
        if (m->handler != nullptr)
            m->handler(root, stream, &context);
        else
            result = run_subcommands(cvt, m, root, stream, &context);
        LEX1_FreeArgList(root);
    }
    if (handle != 0) RES1_Drop(handle);
    return result;
}

} // namespace

uint32_t CRF1_Execute(uint32_t console, const char *line, uint64_t length, uint64_t *waiting) {
    WXRRA_TRACE(trace, "CRF1_Execute", RAS1_PUBLIC);
    WXRCR_cvt_t *cvt = WXRCR_Locate("wxrcre1", __LINE__);
    void *object = nullptr;
    if (!WXRCR_Ready(cvt) || RES1_Use(console, cvt->console_type, &object) != STC1_Success)
        return trace.exit(CRF1_BadConsole);
    auto *c = static_cast<WXRCR_ccb_t *>(object);
    uint32_t result;
    {
        WXRSS_LockGuard serial(c->execute_lock);
        result = execute(cvt, c, line, length);
        // All output reaches the queue before the line counts as done.
        BSS1_FlushFormat(c->format);
        if (waiting != nullptr) {
            WXRSS_LockGuard guard(c->console_lock);
            *waiting = c->waiting;
        }
    }
    RES1_Drop(console);
    return trace.exit(result);
}
