// SPDX-License-Identifier: Apache-2.0
// WXRCS_NewMCB: a module control block made whole, its resource included,
// for a name split into directory and module name.
#include "csv/internal.h"
#include "ras/trace.h"

#include "res1.h"

#include <cstdlib>
#include <cstring>

WXRCS_UNIT("wxrcsnm");

WXRCS_name_t WXRCS_SplitName(const WXRCS_cvt_t *cvt, std::string_view name) {
    WXRCS_name_t parts;
    const size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) parts.directory = name.substr(0, slash + 1);
    parts.rest = name.substr(parts.directory.size());
    std::string_view module = parts.rest;
    const std::string_view prefix(cvt->prefix, cvt->prefix_length);
    const std::string_view suffix(cvt->suffix, cvt->suffix_length);
    if (!prefix.empty() && module.size() > prefix.size() && module.starts_with(prefix))
        module.remove_prefix(prefix.size());
    if (!suffix.empty() && module.size() > suffix.size() && module.ends_with(suffix))
        module.remove_suffix(suffix.size());
    parts.module = module;
    return parts;
}

bool WXRCS_Reaches(const WXRCS_mcb_t *mcb, std::string_view name, const WXRCS_name_t &parts) {
    const std::string_view own(mcb->name, mcb->name_length);
    if (parts.directory.empty()) return own == name;
    return WXRCS_HasOwnDirectory(mcb) &&
           std::string_view(mcb->path->text, mcb->path->length) == parts.directory &&
           own == parts.module;
}

uint32_t WXRCS_NewMCB(WXRCS_cvt_t *cvt, const char *name, WXRCS_mcb_t **result) {
    WXRRA_TRACE(trace, "WXRCS_NewMCB", RAS1_RESTRICTED);
    *result = nullptr;
    const WXRCS_name_t parts = WXRCS_SplitName(cvt, name);
    // Nothing after the directory part, or nothing at all: no file to name.
    if (parts.rest.empty()) return trace.exit(STC1_NotThere);
    if (trace.on(RAS1_INPUT)) {
        RAS1_Printf(&trace.entry, __LINE__, "raw pName(%u)='%.*s'\n",
                    static_cast<uint32_t>(parts.rest.size()),
                    static_cast<int64_t>(parts.rest.size()), parts.rest.data());
        RAS1_Printf(&trace.entry, __LINE__, "pName(%u)='%.*s'\n",
                    static_cast<uint32_t>(parts.module.size()),
                    static_cast<int64_t>(parts.module.size()), parts.module.data());
    }

    // The file-name buffer holds the longest directory this block will try,
    // which for a name with a directory part is that directory alone.
    const std::string_view directory = parts.directory;
    const uint64_t own_directory =
        directory.empty() ? 0 : sizeof(WXRCS_path_t) + directory.size() + 1;
    const uint64_t longest = directory.empty()
                                 ? cvt->name_room
                                 : directory.size() + cvt->prefix_length + cvt->suffix_length;
    const uint64_t name_length = parts.module.size();
    const uint64_t file_capacity = longest + name_length + 1;
    auto *mcb = static_cast<WXRCS_mcb_t *>(
        std::calloc(1, sizeof(WXRCS_mcb_t) + own_directory + name_length + 1 + file_capacity));
    if (mcb == nullptr) return trace.exit(STC1_BadArgument);

    auto *cursor = reinterpret_cast<char *>(mcb + 1);
    if (directory.empty()) {
        mcb->path = cvt->path;
    } else {
        auto *element = reinterpret_cast<WXRCS_path_t *>(cursor);
        cursor += sizeof(WXRCS_path_t);
        std::memcpy(cursor, directory.data(), directory.size());
        *element = {nullptr, directory.size(), cursor};
        cursor += directory.size() + 1;
        mcb->path = element;
    }
    std::memcpy(cursor, parts.module.data(), name_length);
    mcb->name = cursor;
    mcb->name_length = name_length;
    cursor += name_length + 1;
    std::memcpy(cursor, parts.module.data(), name_length);
    mcb->file = cursor;
    mcb->file_capacity = file_capacity;
    WXRSS_RingInit(&mcb->entries);
    mcb->state = WXRCS_state_t::opening;
    mcb->busy = WXRCS_Self();
    mcb->serial = ++cvt->serials;
    WXRSS_RingInsertAfter(&cvt->modules, &mcb->link);

    // The creation use is the first load; destruction is scheduled at once,
    // so that the drop of the last load destroys the block.
    uint32_t handle = 0;
    if (RES1_Create(&handle, cvt->type, 0, mcb) != STC1_Success) {
        WXRSS_RingRemove(&mcb->link);
        std::free(mcb);
        return trace.exit(STC1_Shortage);
    }
    RES1_Destroy(handle);
    mcb->handle = handle;
    *result = mcb;
    return trace.exit(STC1_Success);
}
