// SPDX-License-Identifier: Apache-2.0
// The subcommands of the bss1 management command: their table,
// WXRSS_RegisterSubcommands, manage_component and show_config_variable.
//
// Every subcommand runs through manage_component, its table row being its
// context. Output goes to the console's stream. The store lock is held for
// listenv (the whole listing), setenv (each assignment) and evaluate (the
// evaluation); process storage is read chunk by chunk under its own lock and
// printed outside it, since printing may need storage itself.
#include "env/internal.h"

#include "crf1.h"
#include "fsi1.h"
#include "lex1.h"
#include "runtime/internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// code, name, description (null: not listed in the usage text). The codes
// are the rows' order, which is the order of registration.
#define WXRSS_BSS1_SUBCOMMANDS(X)                                                                  \
    X(0, pstg, nullptr)                                                                            \
    X(1, dumpcvt, nullptr)                                                                         \
    X(2, abend, nullptr)                                                                           \
    X(3, listenv, "Display resident VZ variables")                                                 \
    X(4, getenv, "Display environment variable")                                                   \
    X(5, setenv, "Assign environment variable")                                                    \
    X(6, info, "Display BSS1_Info data")                                                           \
    X(7, config, "Manage configuration variables")                                                 \
    X(8, evaluate, "Evaluate string expression")                                                   \
    X(9, dir, "List Files")

// An enumerator's number comes from its table row, so pstg is 0 and dir is 9. manage_component
// switches on these values, and a new table row needs a case there too.
enum class subcommand : uint32_t {
#define WXRSS_ROW_CODE(code, name, description) name = code,
    WXRSS_BSS1_SUBCOMMANDS(WXRSS_ROW_CODE)
#undef WXRSS_ROW_CODE
};

// One row is the whole identity of a subcommand: its name and description go to the registration,
// and its address comes back as the context by which manage_component finds the code.
struct row_t {
    subcommand code;
    const char *name;
    const char *description;
};

// Each table line expands to one initializer, so the first becomes {subcommand::pstg, "pstg",
// nullptr}. The rows have static storage, which keeps the addresses handed out at registration
// valid for as long as the process runs.
constexpr row_t rows[] = {
#define WXRSS_ROW(code, name, description) {subcommand::name, #name, description},
    WXRSS_BSS1_SUBCOMMANDS(WXRSS_ROW)
#undef WXRSS_ROW
};

// Counts the terminator as well: do_abend accepts only service points of 1 to 127 characters.
constexpr uint32_t service_point_size = 128;

// ---- argument parsing ----------------------------------------------------

// No argument at all: any is reported and its code returned.
uint32_t no_arguments(BSS1_format_t *stream, LEX1_list_t *list) {
    // The same zero is the capacity for positional arguments and for keywords, which is why both
    // arrays may be null.
    uint32_t none = 0;
    return LEX1_Parse(stream, list, LEX1_PARSE_ALL, 0, &none, nullptr, 0, &none, nullptr, nullptr);
}

// Exactly one positional argument, stored in *argument.
uint32_t one_positional(BSS1_format_t *stream, LEX1_list_t *list, LEX1_arg_t **argument) {
    // A minimum and a capacity of one together make the count exact, so on success the callers use
    // *argument without a null test.
    uint32_t one = 1, none = 0;
    return LEX1_Parse(stream, list, LEX1_PARSE_ALL, 1, &one, argument, 0, &none, nullptr, nullptr);
}

// The value of a keyword: its value list's one positional argument.
uint32_t keyword_value(BSS1_format_t *stream, const LEX1_arg_t *keyword, LEX1_arg_t **value) {
    // A keyword carries its value as a nested argument list, so the rule of exactly one positional
    // argument applies there too.
    return one_positional(stream, keyword->info.value, value);
}

// Takes the next argument of a list handled one at a time: the first parse
// reports a missing argument, the later ones end quietly at the end.
uint32_t next_argument(BSS1_format_t *stream, LEX1_list_t *list, bool first,
                       uint32_t positional_min, uint32_t positional_capacity,
                       LEX1_arg_t **positional, uint32_t keyword_min, uint32_t keyword_capacity,
                       LEX1_arg_t **keyword) {
    // The capacities are passed by address, hence the local copies. Their final contents are
    // dropped: callers learn what was found from the return code and from the pointers they set to
    // null beforehand.
    uint32_t p = positional_capacity, k = keyword_capacity;
    return LEX1_Parse(stream, list, first ? 0u : static_cast<uint32_t>(LEX1_PARSE_QUIET_MISSING),
                      positional_min, &p, positional, keyword_min, &k, keyword, nullptr);
}

// ---- the subcommands ------------------------------------------------------

uint32_t do_pstg(BSS1_format_t *stream) {
    // Walks the chunk list without holding the lock from one chunk to the next. This relies on
    // process storage never being freed: a chunk pointer stays good after the lock is released.
    WXRSS_usd_t *usd = wxrss_usd();
    WXRSS_chunk_t *chunk;
    {
        WXRSS_LockGuard guard(usd->storage_lock);
        chunk = usd->chunk_list;
    }
    while (chunk != nullptr) {
        uint32_t available, size;
        WXRSS_chunk_t *next;
        {
            // All three fields are copied under one lock, so the printed size and available count
            // belong to the same moment. The link is taken here too, because the printing below
            // may itself change the list.
            WXRSS_LockGuard guard(usd->storage_lock);
            available = chunk->available;
            size = chunk->size;
            next = chunk->next;
        }
        BSS1_PrintFormat(stream, "block %p, %u of %u bytes available\n", static_cast<void *>(chunk),
                         available, size);
        chunk = next;
    }
    return 0;
}

// Ends the process so that the platform writes a core file, for service
// personnel who give the process's service point.
uint32_t do_abend(BSS1_format_t *stream, const LEX1_arg_t *argument) {
    char service_point[service_point_size];
    // The returned length is checked before the buffer is used. Zero is refused, so an empty
    // argument cannot match an empty service point, and a length of 128 or more is refused, so the
    // comparison stays inside the buffer.
    const uint64_t n = BSS1_Info(BSS1_INFO_SYSSVCPT, service_point, sizeof service_point);
    if (n > 0 && n < sizeof service_point && argument->length == n &&
        std::memcmp(argument->data.text, service_point, n) == 0)
        std::abort();
    // Reached on any mismatch. The refusal is only printed; the return code is 0, as after a
    // completed subcommand.
    BSS1_PrintFormat(stream, "Authorization failed\n");
    return 0;
}

uint32_t do_listenv(BSS1_format_t *stream, WXRSS_cvt_t *cvt) {
    // WXRSS_VarValue may evaluate an entry and store the new value in it, so the lock is needed
    // for more than walking the chain. Entries are never removed, so e->next remains usable after
    // an evaluation.
    WXRSS_LockGuard guard(cvt->store_lock);
    for (WXRSS_var_t *e = cvt->chain; e != nullptr; e = e->next) {
        // Tested before the value is fetched, so a hidden entry is neither evaluated nor has its
        // text printed; its name and use count still appear.
        if (WXRSS_LooksSecret(e->name, e->name_length)) {
            BSS1_PrintFormat(stream, "%.*s(%u)=<hidden>\n", static_cast<int>(e->name_length),
                             e->name, e->uses);
            continue;
        }
        // Must come before the flag test below: evaluating a text that holds no references marks
        // the entry literal, and the flag then suppresses the second copy of the same text.
        const char *value = WXRSS_VarValue(cvt, e);
        BSS1_PrintFormat(stream, "%.*s(%u)=\"%s\"", static_cast<int>(e->name_length), e->name,
                         e->uses, value);
        // An entry that is not literal shows its unevaluated text in parentheses after the value.
        // A null value means there is no text to show either.
        if ((e->flags & WXRSS_VAR_LITERAL) == 0 && value != nullptr)
            BSS1_PrintFormat(stream, " (\"%.*s\")", static_cast<int>(e->text_length), e->text);
        BSS1_PrintFormat(stream, "\n");
    }
    // With no entry there is nothing to be efficient about.
    const uint32_t efficiency =
        cvt->entry_count == 0 ? 0 : cvt->bucket_count * 100 / cvt->entry_count;
    // The percentage is buckets in use per entry: 40 buckets holding 50 entries give 4000 / 50 =
    // 80. At 100 no two entries share a bucket.
    BSS1_PrintFormat(stream, "Total Variables: %u. Hash Efficiency: %u%%\n", cvt->entry_count,
                     efficiency);
    return 0;
}

uint32_t do_getenv(BSS1_format_t *stream, LEX1_list_t *list) {
    // Handles the names one by one until the parser returns something other than success. That
    // code is passed on unchanged, whether it means the end of the list or an error, and names
    // before it have already been printed.
    for (bool first = true;; first = false) {
        LEX1_arg_t *name = nullptr;
        const uint32_t rc = next_argument(stream, list, first, 1, 1, &name, 0, 0, nullptr);
        if (rc != LEX1_Success) return rc;
        // No lock is taken here because BSS1_LocateEnv takes the store lock itself. It reads the
        // argument up to its NUL and treats '=' as a separator between alternative names, so A=B
        // prints the value of A, or that of B if A has none.
        if (WXRSS_LooksSecret(name->data.text, name->length))
            BSS1_PrintFormat(stream, "%.*s=<hidden>\n", static_cast<int>(name->length),
                             name->data.text);
        else
            BSS1_PrintFormat(stream, "%.*s=\"%s\"\n", static_cast<int>(name->length),
                             name->data.text, BSS1_LocateEnv(name->data.text));
    }
}

uint32_t do_setenv(BSS1_format_t *stream, WXRSS_cvt_t *cvt, LEX1_list_t *list) {
    // Assignments take effect one at a time: if a later argument fails to parse, the earlier ones
    // stay in the store.
    for (bool first = true;; first = false) {
        LEX1_arg_t *keyword = nullptr;
        uint32_t rc = next_argument(stream, list, first, 0, 0, nullptr, 1, 1, &keyword);
        if (rc != LEX1_Success) return rc;
        LEX1_arg_t *value = nullptr;
        // Both the keyword and its value are parsed before the lock is taken, so a malformed value
        // leaves the store untouched, without even creating an entry.
        rc = keyword_value(stream, keyword, &value);
        if (rc != LEX1_Success) return rc;
        {
            WXRSS_LockGuard guard(cvt->store_lock);
            WXRSS_var_t *entry = WXRSS_VarFind(cvt, keyword->data.text, keyword->length, nullptr,
                                               WXRSS_find::or_create);
            if (entry != nullptr)
                WXRSS_VarSet(cvt, entry, value->data.text, value->length, WXRSS_set::replace);
        }
        // The echo is made from the parsed arguments and not read back from the store, so it can
        // run after the lock is released.
        if (WXRSS_LooksSecret(keyword->data.text, keyword->length))
            BSS1_PrintFormat(stream, "setenv: %.*s=<hidden>\n", static_cast<int>(keyword->length),
                             keyword->data.text);
        else
            BSS1_PrintFormat(stream, "setenv: %.*s=\"%.*s\"\n",
                             static_cast<int>(keyword->length), keyword->data.text,
                             static_cast<int>(value->length), value->data.text);
    }
}

void show_config_variable(BSS1_format_t *stream, const char *name) {
    const char *value = nullptr;
    uint64_t length = 0;
    uint32_t status = 0;
    // The query delivers the value with its length and a separate status. A nonzero status does
    // not stop the output; it adds the "(Invalid)" mark, also for a hidden value.
    if (BSS1_ConfigQuery(name, &value, &length, &status) != STC1_Success) {
        BSS1_PrintFormat(stream, "Configuration variable %s not defined\n", name);
        return;
    }
    if (WXRSS_LooksSecret(name, std::strlen(name)))
        BSS1_PrintFormat(stream,
                         status == 0 ? "Config variable %s = <hidden>\n"
                                     : "Config variable %s = <hidden> (Invalid)\n",
                         name);
    else
        BSS1_PrintFormat(stream,
                         status == 0 ? "Config variable %s = \"%.*s\"\n"
                                     : "Config variable %s = \"%.*s\" (Invalid)\n",
                         name, static_cast<int>(length), value);
}

uint32_t do_config(BSS1_format_t *stream, LEX1_list_t *list) {
    // Stays false only if the first parse already finds the end of the list, which is how a bare
    // "config" selects the full listing below.
    bool handled = false;
    for (bool first = true;; first = false) {
        LEX1_arg_t *positional = nullptr, *keyword = nullptr;
        // With both minimums at zero an empty list is no error. A positional argument asks for a
        // variable to be shown, a keyword for one to be set.
        const uint32_t rc = next_argument(stream, list, first, 0, 1, &positional, 0, 1, &keyword);
        if (rc == LEX1_EndOfInput) break;
        if (rc != LEX1_Success) return rc;
        handled = true;
        if (positional != nullptr) {
            show_config_variable(stream, positional->data.text);
            continue;
        }
        LEX1_arg_t *value = nullptr;
        const uint32_t value_rc = keyword_value(stream, keyword, &value);
        if (value_rc != LEX1_Success) return value_rc;
        // A refused setting is reported and the loop goes on with the next argument. After a
        // successful one the variable is queried again, so the output shows what the configuration
        // now holds, not what was typed.
        if (BSS1_ConfigSet(stream, keyword->data.text, value->data.text, value->length) != 0)
            BSS1_PrintFormat(stream, "Unable to set %s to %s\n", keyword->data.text,
                             WXRSS_LooksSecret(keyword->data.text, keyword->length)
                                 ? "<hidden>"
                                 : value->data.text);
        else
            show_config_variable(stream, keyword->data.text);
    }
    if (!handled) {
        BSS1_PrintFormat(stream, "Registered configuration variables:\n\n");
        // The index is the enumeration's cursor: it starts at 0 and is passed by address, and the
        // first result other than success ends the listing.
        uint32_t index = 0;
        const char *name = nullptr;
        while (BSS1_ConfigEnum(&index, &name) == STC1_Success)
            show_config_variable(stream, name);
    }
    // The same code with which the loops of getenv and setenv finish, so all three report a normal
    // end alike.
    return LEX1_EndOfInput;
}

uint32_t do_evaluate(BSS1_format_t *stream, WXRSS_cvt_t *cvt, const LEX1_arg_t *argument) {
    // The evaluated text is heap storage owned by this function. It does not depend on the store,
    // so it is printed after the lock is released and freed only after that.
    char *result;
    {
        WXRSS_LockGuard guard(cvt->store_lock);
        result = WXRSS_EvaluateString(cvt, argument->data.text, argument->length);
    }
    BSS1_PrintFormat(stream, "\nArgument: '%.*s'\nResult: '%s'\n",
                     static_cast<int>(argument->length), argument->data.text, result);
    std::free(result);
    return 0;
}

uint32_t do_dir(BSS1_format_t *stream, const LEX1_arg_t *argument) {
    FSI1_list_t list;
    const uint32_t rc = FSI1_NewList(&list, argument->data.text, FSI1_LIST_AUTO);
    // Without a list there is nothing to fetch or delete. The code is printed as a signed number
    // and the subcommand still returns 0.
    if (rc != FSI1_Success) {
        BSS1_PrintFormat(stream, "FSI1_NewList(%d)\n", static_cast<int32_t>(rc));
        return 0;
    }
    BSS1_PrintFormat(stream, "directory listing for %s\n", argument->data.text);
    FSI1_info_t info;
    // Any result other than success ends the loop, and the list is deleted whatever the reason.
    while (FSI1_FetchList(&list, &info) == FSI1_Success)
        BSS1_PrintFormat(stream, "'%s'\n", info.path);
    FSI1_DeleteList(&list);
    return 0;
}

// The two contexts come from the two registrations: the manager's is the cvt given to
// WXRSS_RegisterCommand, the subcommand's is the table row given to WXRSS_RegisterSubcommands.
uint32_t manage_component(LEX1_list_t *arguments, BSS1_format_t *stream, CRF1_context_t *context) {
    auto *cvt = static_cast<WXRSS_cvt_t *>(context->manager_context);
    const auto *row = static_cast<const row_t *>(context->subcommand_context);
    LEX1_arg_t *argument = nullptr;
    uint32_t rc;
    // Subcommands with a fixed argument count are parsed here, so a wrong count is rejected before
    // anything runs. getenv, setenv and config receive the unparsed list because they take any
    // number of arguments.
    switch (row->code) {
    case subcommand::pstg:
        if ((rc = no_arguments(stream, arguments)) != LEX1_Success) return rc;
        return do_pstg(stream);
    case subcommand::dumpcvt:
        if ((rc = no_arguments(stream, arguments)) != LEX1_Success) return rc;
        // Covers only the bytes of the control block itself; the entries and texts it points to
        // are not followed.
        BSS1_Dump(stream, cvt, sizeof *cvt);
        return 0;
    case subcommand::abend:
        if ((rc = one_positional(stream, arguments, &argument)) != LEX1_Success) return rc;
        return do_abend(stream, argument);
    case subcommand::listenv:
        if ((rc = no_arguments(stream, arguments)) != LEX1_Success) return rc;
        return do_listenv(stream, cvt);
    case subcommand::getenv:
        return do_getenv(stream, arguments);
    case subcommand::setenv:
        return do_setenv(stream, cvt, arguments);
    case subcommand::info:
        if ((rc = no_arguments(stream, arguments)) != LEX1_Success) return rc;
        BSS1_DisplayEnvironment(stream);
        return 0;
    case subcommand::config:
        return do_config(stream, arguments);
    case subcommand::evaluate:
        if ((rc = one_positional(stream, arguments, &argument)) != LEX1_Success) return rc;
        return do_evaluate(stream, cvt, argument);
    case subcommand::dir:
        if ((rc = one_positional(stream, arguments, &argument)) != LEX1_Success) return rc;
        return do_dir(stream, argument);
    }
    return 0;
}

} // namespace

void WXRSS_RegisterSubcommands(uint32_t manager) {
    // Bound by reference so that &row is the address of the table row, not of a loop copy. The
    // const_cast only fits the parameter type: manage_component turns the pointer back into a
    // const row and never writes through it.
    for (const row_t &row : rows)
        CRF1_Subcommand(manager, manage_component, const_cast<row_t *>(&row), row.name, 0,
                        row.description, 0);
}
