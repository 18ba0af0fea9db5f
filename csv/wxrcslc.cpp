// SPDX-License-Identifier: Apache-2.0
// The module loader's state, built at first use from the environment (the
// search path, the prefix and the suffix), and the csv1 command.
#include "csv/internal.h"
#include "ras/trace.h"
#include "runtime/internal.h"

#include "crf1.h"
#include "lex1.h"
#include "res1.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

// Builds the module loader's state record and puts a command over it. Resolving
// WXRCS_CVTPTR_T_BSS1__P runs WXRCS_LocateCVT, which resolves the record itself, and construct_cvt
// fills that with the directory list, the prefix and suffix, the lock and condition, and the
// resource type behind module handles. The command is queued last, with the state as its context.
// Its subcommands share one handler, which picks the action from the table row handed back to it:
// load, unload and link go through the CSV1 calls, while status walks the module ring under the
// lock.
WXRCS_UNIT("wxrcslc");

namespace {

// The last directory of every search path: the bare file name goes to the
// platform loader, which searches its own path.
constinit WXRCS_path_t empty_directory = {nullptr, 0, ""};

// The result is a view into `text` and lives no longer than that; a piece of blanks alone comes
// back empty. The casts are needed because std::isspace is undefined for negative values other
// than EOF.
std::string_view trimmed(const char *text, uint32_t length) {
    std::string_view piece(text, length);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front())) != 0)
        piece.remove_prefix(1);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back())) != 0)
        piece.remove_suffix(1);
    return piece;
}

// Appends one directory element per piece of `value` between ':'s, trimmed,
// with a '/' added unless it ends in one; empty pieces and pieces for which
// no memory can be had are left out. Returns the longest element's length.
uint64_t build_path(WXRCS_cvt_t *cvt, const char *value) {
    // `tail` is the link to fill next, so the order of the value is kept and an empty list needs
    // no case of its own: with no piece kept, cvt->path becomes &empty_directory. For "/opt/m:
    // /usr/lib/" the elements are "/opt/m/" (7) and "/usr/lib/" (9), then the empty one, and 9 is
    // returned.
    WXRCS_path_t **tail = &cvt->path;
    uint64_t longest = 0;
    const char *cursor = value;
    auto remaining = static_cast<uint32_t>(std::min<size_t>(std::strlen(value), UINT32_MAX));
    const char *token = nullptr;
    uint32_t token_length = 0;
    while (BSS1_Tokenize(&cursor, &remaining, &token, &token_length, ":") == STC1_Success) {
        const std::string_view piece = trimmed(token, token_length);
        if (piece.empty() || piece == ":") continue; // the separators come as tokens
        const bool slash = piece.back() != '/';
        const uint64_t length = piece.size() + (slash ? 1 : 0);
        // Record, text and NUL share one block, the text starting right behind the record.
        auto *element = static_cast<WXRCS_path_t *>(std::malloc(sizeof(WXRCS_path_t) + length + 1));
        if (element == nullptr) continue;
        auto *text = reinterpret_cast<char *>(element + 1);
        std::memcpy(text, piece.data(), piece.size());
        if (slash) text[piece.size()] = '/';
        text[length] = '\0';
        *element = {nullptr, length, text};
        *tail = element;
        tail = &element->next;
        longest = std::max(longest, length);
    }
    *tail = &empty_directory;
    return longest;
}

// ---- the csv1 command ---------------------------------------------------------

enum class subcommand_code : uint32_t { dumpcvt, load, unload, link, status };

struct subcommand_t {
    const char *name;
    const char *description; // "" leaves it out of the usage text
    subcommand_code code;
    uint32_t words; // positional words it takes
};

constexpr subcommand_t subcommands[] = {
    {"dumpcvt", "", subcommand_code::dumpcvt, 0},
    {"load", "Load module, entrypoint", subcommand_code::load, 1},
    {"unload", "Unload module, entrypoint", subcommand_code::unload, 1},
    {"link", "Load and call module, entrypoint", subcommand_code::link, 2},
    {"status", "Display module list and status", subcommand_code::status, 0},
};
// Sizes the `words` array of manage_component, so it must not be less than the largest `words` in
// the table, which is link's 2.
constexpr uint32_t most_words = 2;

void load(BSS1_format_t *stream, const char *name) {
    uint32_t handle = 0;
    const uint32_t status = CSV1_Load(&handle, name);
    if (status != STC1_Success)
        BSS1_PrintFormat(stream, "Load %s failed, status 0x%08lX\n", name, uint64_t{status});
    else
        BSS1_PrintFormat(stream, "Load %s successful, module handle is 0x%08lX\n", name,
                         uint64_t{handle});
}

// Gives back this load and one earlier one.
void unload(BSS1_format_t *stream, const char *name) {
    // Loading by name is how the handle is found. After one earlier load the uses go 1, 2, 1, 0
    // and the module closes; with none they go 0, 1, 0 and the second unload fails with
    // STC1_ProtocolError. For an announced module both unloads succeed and leave its uses as they
    // were.
    uint32_t handle = 0;
    uint32_t status = CSV1_Load(&handle, name);
    const char *step = "Unload(load) %s failed, status 0x%08lX\n";
    if (status == STC1_Success) {
        status = CSV1_Unload(handle);
        step = "Unload(1) %s failed, status 0x%08lX\n";
    }
    if (status == STC1_Success) {
        status = CSV1_Unload(handle);
        step = "Unload(2) %s failed, status 0x%08lX\n";
    }
    if (status != STC1_Success)
        BSS1_PrintFormat(stream, step, name, uint64_t{status});
    else
        BSS1_PrintFormat(stream, "Unload %s successful\n", name);
}

void link(BSS1_format_t *stream, const char *name, const char *entry) {
    uint32_t handle = 0;
    uint32_t status = CSV1_Load(&handle, name);
    if (status != STC1_Success) {
        BSS1_PrintFormat(stream, "Load %s failed, status 0x%08lX\n", name, uint64_t{status});
        return;
    }
    void *address = nullptr;
    status = CSV1_Entry(handle, entry, &address);
    if (status != STC1_Success) {
        BSS1_PrintFormat(stream, "Entry %s not found in %s failed, status 0x%08lX\n", entry, name,
                         uint64_t{status});
    } else {
        // The load taken above keeps the library open while the entry runs. This function does not
        // hold cvt->lock here, so the entry can load modules itself.
        if (address != nullptr) reinterpret_cast<void (*)()>(address)();
        BSS1_PrintFormat(stream, "Link %s.%s successful, service at %p\n", name, entry, address);
    }
    // Gives back this command's own load: a module loaded before stays, one loaded just for the
    // call is closed.
    CSV1_Unload(handle);
}

void status(WXRCS_cvt_t *cvt, BSS1_format_t *stream) {
    BSS1_PrintFormat(stream, "Module prefix is '%s'\n", cvt->prefix);
    BSS1_PrintFormat(stream, "Module suffix is '%s'\n", cvt->suffix);
    // WXRCS_Unload takes a block off the ring under this lock before freeing it, so no block goes
    // away during the walk.
    WXRSS_LockGuard guard(cvt->lock);
    WXRSS_RingForEach<WXRCS_mcb_t>(&cvt->modules, [&](WXRCS_mcb_t *mcb) {
        if (!WXRCS_Visible(mcb)) return;
        BSS1_PrintFormat(stream, "Module %s, File %s, Handle 0x%08lX\n", mcb->name, mcb->file,
                         uint64_t{mcb->handle});
        WXRSS_RingForEach<WXRCS_ecb_t>(&mcb->entries, [&](WXRCS_ecb_t *ecb) {
            BSS1_PrintFormat(stream, "    Entry %s, Service %p\n", ecb->name, ecb->address);
        });
    });
}

uint32_t manage_component(LEX1_list_t *arguments, BSS1_format_t *stream, CRF1_context_t *context) {
    auto *cvt = static_cast<WXRCS_cvt_t *>(context->manager_context);
    const auto *row = static_cast<const subcommand_t *>(context->subcommand_context);
    LEX1_arg_t *words[most_words] = {};
    uint32_t count = row->words;
    // The cases below index `words` on the strength of a successful parse: words[1] is read for
    // link alone, whose row asks for 2.
    const uint32_t parsed = LEX1_Parse(stream, arguments, LEX1_PARSE_ALL, row->words, &count, words,
                                       0, nullptr, nullptr, nullptr);
    if (parsed != LEX1_Success) return parsed;
    switch (row->code) {
    case subcommand_code::dumpcvt:
        BSS1_Dump(stream, cvt, sizeof *cvt);
        break;
    case subcommand_code::load:
        load(stream, words[0]->data.text);
        break;
    case subcommand_code::unload:
        unload(stream, words[0]->data.text);
        break;
    case subcommand_code::link:
        link(stream, words[0]->data.text, words[1]->data.text);
        break;
    case subcommand_code::status:
        status(cvt, stream);
        break;
    }
    // The outcome of the action is told in the stream alone: after a failed load this is still
    // LEX1_Success.
    return parsed;
}

void do_registration(void *argument) {
    WXRRA_TRACE(trace, "do_registration", RAS1_PRIVATE);
    uint32_t manager = 0;
    if (CRF1_Register(&manager, nullptr, argument, "csv1", 0, "Manage CSV1 (Contents Supervision)",
                      0) != CRF1_Success)
        return;
    // Bound by reference, so that &row is an address in the static table, which outlives this
    // call.
    for (const subcommand_t &row : subcommands)
        CRF1_Subcommand(manager, manage_component, const_cast<subcommand_t *>(&row), row.name, 0,
                        row.description, 0);
}

void construct_cvt(void *state) {
    WXRRA_TRACE(trace, "construct_cvt", RAS1_PRIVATE);
    auto *cvt = static_cast<WXRCS_cvt_t *>(state);
    WXRSS_RingInit(&cvt->modules);
    BSS1_InitializeLock(&cvt->lock);
    pthread_cond_init(&cvt->changed, nullptr);
    const char *path = BSS1_GetEnv("CSV1_PATH=LD_LIBRARY_PATH", "");
    const uint64_t longest = build_path(cvt, path);
    // The pointers are kept without a copy: the environment store neither frees nor changes a text
    // it has handed out.
    cvt->prefix = BSS1_GetEnv("CSV1_MODULEPREFIX", "");
    cvt->suffix = BSS1_GetEnv("CSV1_MODULESUFFIX", "");
    cvt->prefix_length = std::strlen(cvt->prefix);
    cvt->suffix_length = std::strlen(cvt->suffix);
    // Room for everything but the module name and the NUL, which WXRCS_NewMCB adds. With a longest
    // directory of 9, prefix "lib" and suffix ".so" this is 15; a module "abc" then gets 15 + 3 +
    // 1 = 19 bytes.
    cvt->name_room = longest + cvt->prefix_length + cvt->suffix_length;
    constexpr char type_name[] = "WXRCS_mcb_t";
    RES1_Register(&cvt->type, WXRCS_DeleteMCB, type_name, sizeof type_name - 1);
    BSS1_InitializeEpilog(do_registration, cvt);
}

constinit BSS1_descriptor_t cvt_record_BSS1__P =
    BSS1_DESCRIPTOR_INIT(sizeof(WXRCS_cvt_t), construct_cvt, nullptr);

} // namespace

void WXRCS_LocateCVT(void *cell) {
    WXRRA_TRACE(trace, "WXRCS_LocateCVT", RAS1_RESTRICTED);
    *static_cast<void **>(cell) = bss1_resolve_inline(&cvt_record_BSS1__P, "wxrcslc", __LINE__);
}

// The cell behind this descriptor holds the address of the state, not the state itself. Being
// constinit, both descriptors are ready before any dynamic initialiser runs.
constinit BSS1_descriptor_t WXRCS_CVTPTR_T_BSS1__P =
    BSS1_DESCRIPTOR_INIT(0, WXRCS_LocateCVT, nullptr);
