// SPDX-License-Identifier: Apache-2.0
// The ras1 management command: do_registration, queued by the trace state's
// constructor, registers it with its six subcommands; manage_component runs
// them (dumpcvt, log, list, set, vzbld, units), each ending with the default
// class; show_class prints a class mask as names joined by '+'.
#include "ras/internal.h"
#include "ras/trace.h"

#include "crf1.h"
#include "lex1.h"

#include <cstring>

// Lets an operator inspect and change the trace state through a command whose subcommands share
// one handler. The cvt travels as the registration's manager context and a row of the static
// subcommand table as the subcommand context, so the handler learns from its context alone what to
// act on and what to do. The listing helpers write straight to the caller's stream: filters are
// walked under the cvt's lock, while builds and units are fetched in batches from the registration
// chains.
RAS1_UNIT("wxrracm", "1.1", "RAS1", RAS1_LIBRARY, vzbld00);

namespace {

enum class subcommand_code : uint32_t {
    dumpcvt = 0,
    log = 1,
    list = 2,
    set = 3,
    vzbld = 4,
    units = 5
};

// Rows are handed to CRF1 by address and come back as the handler's context, so they need static
// storage, which the constexpr table below gives them.
struct subcommand_t {
    const char *name;
    const char *description;
    subcommand_code code;
};

constexpr subcommand_t subcommands[] = {
    {"dumpcvt", "", subcommand_code::dumpcvt},
    {"log", "Display log capture buffer", subcommand_code::log},
    {"list", "List active filters", subcommand_code::list},
    {"set", "Control traces and filters", subcommand_code::set},
    {"vzbld", "Show link unit build information", subcommand_code::vzbld},
    {"units", "List registered compilation units", subcommand_code::units},
};

// Labels of a build record's information strings, by index.
constexpr const char *build_labels[] = {
    "build date",
    "build time",
    "generated filename",
    "environment filename",
    "target directory qualifier",
    "host directory qualifier",
    "user name",
    "host release",
    "host version",
    "host type",
    "machine name",
    "host machine",
    "host environment code",
    "target environment code",
    "build sequence number",
    "component code",
    "build serial number",
    "driver name",
};
// Must stay the index of "component code" in build_labels: list_builds prints that string as a
// heading and leaves it out of the detail lines.
constexpr uint32_t component_code = 15;
constexpr uint32_t build_label_count = sizeof build_labels / sizeof *build_labels;

// Records enumerated at a time.
constexpr uint32_t window = 128;

// The class names of `mask`, as RAS1_QueryClassName chooses them, joined by
// '+', then a line end (only the line end for 0).
void show_class(WXRRA_cvt_t *, BSS1_format_t *stream, uint32_t mask) {
    // Ample for any mask: all the single-bit names with their blanks stay under 300 characters,
    // which is why the status of the query is not looked at.
    char names[1024];
    uint32_t size = sizeof names;
    RAS1_QueryClassName(mask, names, &size);
    const char *separator = "";
    for (std::string_view rest(names, size); !rest.empty();) {
        const size_t blank = rest.find(' ');
        const std::string_view name = rest.substr(0, blank);
        BSS1_PrintFormat(stream, "%s%.*s", separator, static_cast<int64_t>(name.size()),
                         name.data());
        separator = "+";
        // Without the npos test, blank + 1 would wrap to 0 and the last name would be printed
        // forever.
        rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
    }
    BSS1_PrintFormat(stream, "\n");
}

// A null spec prints nothing, so a filter's line shows just the parts it has. `format` must hold
// one "%.*s", fed by length and then text.
void print_spec(BSS1_format_t *stream, const char *format, const WXRRA_spe_t *spec) {
    if (spec != nullptr)
        BSS1_PrintFormat(stream, format, static_cast<int64_t>(spec->length), spec->text);
}

// The filters, least specific (and suspended) first: from the ring's tail.
void list_filters(WXRRA_cvt_t *cvt, BSS1_format_t *stream) {
    // Held over the whole walk, printing included, so that the links and specs stay put under the
    // lock. The ring's head is the end mark and not a filter; an empty ring points back to itself
    // and prints nothing.
    WXRSS_LockGuard guard(cvt->lock);
    for (WXRSS_ring_t *l = cvt->filters.previous; l != &cvt->filters; l = l->previous) {
        const auto *f = WXRSS_RingOwner<WXRRA_fdb_t>(l);
        BSS1_PrintFormat(stream, "%08lX", uint64_t{f->identifier});
        print_spec(stream, ", Unit=\"%.*s\"", f->unit);
        print_spec(stream, ", Entry=\"%.*s\"", f->entry);
        print_spec(stream, ", Level=\"%.*s\"", f->level);
        print_spec(stream, ", Comp=\"%.*s\"", f->component);
        BSS1_PrintFormat(stream, ", Class=");
        show_class(cvt, stream, f->trace_class);
    }
}

// Calls `visit` with every object of a registration chain, newest first,
// `window` at a time.
template <typename Visit> void each_registered(int32_t chain, Visit visit) {
    // RAS1_EnumInfo carries the position from call to call in `start`. Objects are visited only
    // after a successful call, and the first other status ends the walk.
    void *objects[window];
    uint32_t start = 0;
    for (;;) {
        // Reset on every pass, because the call takes the capacity in `count` and gives back the
        // number of objects in it.
        uint32_t count = window;
        if (RAS1_EnumInfo(chain, objects, &start, &count) != STC1_Success) return;
        for (uint32_t i = 0; i < count; ++i)
            visit(objects[i]);
    }
}

void list_builds(BSS1_format_t *stream) {
    each_registered(RAS1_CHAIN_BUILDS, [&](void *object) {
        const auto *build = static_cast<const BSS1_build_info_t *>(object);
        BSS1_PrintFormat(stream, "\nComponent code: %s\n%16s\n",
                         WXRRA_BuildString(build, component_code), "Values ...");
        // Strings that are empty get no line, so a sparse record prints only what it holds.
        for (uint32_t i = 0; i < build_label_count; ++i) {
            const char *value = WXRRA_BuildString(build, i);
            if (i != component_code && *value != '\0')
                BSS1_PrintFormat(stream, "%32s: %s\n", build_labels[i], value);
        }
        // Leaves the lambda for this record only; the walk goes on with the next build.
        if (build->comment_count == 0 || build->comment_strings == nullptr) return;
        BSS1_PrintFormat(stream, "\n%16s\n", "Comments ...");
        for (uint32_t i = 0; i < build->comment_count; ++i) {
            const char *text = build->comment_strings[i];
            // Comments are numbered from 1, and a null entry still prints its number, so the
            // numbering matches the array's order.
            BSS1_PrintFormat(stream, "%32d: %s\n", static_cast<int32_t>(i + 1),
                             text != nullptr ? text : "");
        }
    });
}

void list_units(WXRRA_cvt_t *cvt, BSS1_format_t *stream) {
    each_registered(RAS1_CHAIN_UNITS, [&](void *object) {
        auto *unit = static_cast<RAS1_unit_t *>(object);
        const std::string_view texts[] = {
            WXRRA_UnitName(cvt, unit), WXRRA_Text(unit->date, unit->date_length),
            WXRRA_Text(unit->time, unit->time_length), WXRRA_Text(unit->level, unit->level_length),
            WXRRA_Text(unit->component, unit->component_length)};
        // Gives the precision for each "%.*s", so the views need no terminator. The version is
        // printed second, between texts[0] and texts[1], and is not part of the array.
        auto n = [&](int i) { return static_cast<int64_t>(texts[i].size()); };
        BSS1_PrintFormat(stream, "%.*s, %u, %.*s, %.*s, %.*s, %.*s\n", n(0), texts[0].data(),
                         static_cast<uint32_t>(unit->version), n(1), texts[1].data(), n(2),
                         texts[2].data(), n(3), texts[3].data(), n(4), texts[4].data());
    });
}

// The handler of every subcommand. All but `set` take no arguments: with
// any, the parse says so and the subcommand does nothing. The default class
// ends the output whatever happened.
uint32_t manage_component(LEX1_list_t *arguments, BSS1_format_t *stream, CRF1_context_t *context) {
    WXRRA_TRACE(trace, "manage_component", RAS1_PRIVATE);
    auto *cvt = static_cast<WXRRA_cvt_t *>(context->manager_context);
    const auto *row = static_cast<const subcommand_t *>(context->subcommand_context);
    uint32_t status = LEX1_Success;
    if (row->code == subcommand_code::set) {
        // `set` gets the argument list unparsed, as WXRRA_Set takes it over from here.
        status = WXRRA_Set(cvt, stream, arguments);
        BSS1_PrintFormat(stream, "OK\n");
    } else {
        uint32_t none = 0;
        status = LEX1_Parse(stream, arguments, LEX1_PARSE_ALL, 0, &none, nullptr, 0, &none, nullptr,
                            nullptr);
        // Either status lets the subcommand run, and both are returned as LEX1_Success; any other
        // skips the switch and is returned as it is.
        if (status == LEX1_Success || status == LEX1_EndOfInput) {
            status = LEX1_Success;
            switch (row->code) {
            case subcommand_code::dumpcvt:
                BSS1_Dump(stream, cvt, sizeof *cvt);
                break;
            case subcommand_code::log:
                RAS1_FormatCaptureBuffer(stream);
                break;
            case subcommand_code::list:
                list_filters(cvt, stream);
                break;
            case subcommand_code::vzbld:
                list_builds(stream);
                break;
            case subcommand_code::units:
                list_units(cvt, stream);
                break;
            // Not reached, since `set` took the branch above; the case keeps the switch complete
            // over the enumeration.
            case subcommand_code::set:
                break;
            }
        }
    }
    uint32_t default_class = 0;
    // Takes the cvt's lock itself, so it has to come after list_filters has released its own
    // guard. The copy is then printed without the lock.
    RAS1_QueryClass(&default_class);
    BSS1_PrintFormat(stream, "\nDefault trace class(es): ");
    show_class(cvt, stream, default_class);
    return trace.exit(status);
}

// `state` is the cvt queued by WXRRA_QueueRegistration; passed on here, it becomes the
// manager_context that manage_component casts back. If the manager cannot be registered, no
// subcommand is tried.
void do_registration(void *state) {
    WXRRA_TRACE(trace, "do_registration", RAS1_PRIVATE);
    uint32_t manager = 0;
    if (CRF1_Register(&manager, nullptr, state, "ras1", 0,
                      "Manage RAS1 (Reliability, Availablity, Servicability)", 0) != CRF1_Success)
        return;
    // The const_cast only suits the parameter's type: manage_component reads the row back as
    // const, and the constexpr table must not be written.
    for (const subcommand_t &row : subcommands)
        CRF1_Subcommand(manager, manage_component, const_cast<subcommand_t *>(&row), row.name, 0,
                        row.description, 0);
}

} // namespace

// The pointer passes through void * twice before it is cast back, so it must be queued as exactly
// a WXRRA_cvt_t * and stay valid as long as the command can run.
void WXRRA_QueueRegistration(WXRRA_cvt_t *cvt) {
    BSS1_InitializeEpilog(do_registration, cvt);
}
