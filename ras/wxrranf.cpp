// SPDX-License-Identifier: Apache-2.0
// Filter creation: RAS1_NewFilter and WXRRA_CreateFilter, the ordered
// filter ring, and the filter walk that gives an entry its class.
#include "ras/internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Builds weighted filters from a caller's specifications and later gives a trace entry the class
// of the first filter that fits it. Creation checks the arguments, lets the exits change a private
// copy, weighs what they left, then finds or builds the filter under the component lock. The ring
// runs from the heaviest active weight to the lightest, which is why the walk can stop at its
// first match. Changes to the ring or to a filter's class or range are followed by WXRRA_Advance.
constexpr uint64_t factor[] = {1, 5, 4, 3}; // unit, entry, level, component
constexpr int32_t kinds = 4;                // the types that select anything
constexpr int32_t last_type = 6;

// The text each type gets: the last specification of the type wins, as it
// does when the strings are interned.
struct wanted_t {
    RAS1_filter_spec_t slot[kinds] = {};
    bool searchable = true; // every specification takes part in the comparison
};

// An empty specification, or one of types 4 to 6, has no slot to be compared by, so it turns the
// search off and the call builds a new filter even when an equal one exists.
wanted_t effective(const RAS1_filter_spec_t *specs, uint32_t count) {
    wanted_t w;
    for (uint32_t i = 0; i < count; ++i) {
        if (specs[i].length == 0 || specs[i].type >= kinds) {
            w.searchable = false;
            continue;
        }
        w.slot[specs[i].type] = specs[i];
    }
    return w;
}

// A null string and a zero length both mean no constraint and equal only each other. Lengths must
// agree, so a prefix does not pass here as it does in matches.
bool same_spec(const WXRRA_spe_t *have, const RAS1_filter_spec_t &want, bool exact) {
    if (have == nullptr || want.length == 0) return have == nullptr && want.length == 0;
    if (have->length != want.length) return false;
    return exact ? std::memcmp(have->text, want.text, want.length) == 0
                 : BSS1_Match(have->text, want.text, want.length) == 0;
}

// The weight counts repeated types too: units "ab" then "abc" weigh 2 + 3 = 5 while only "abc" is
// kept, so a later single "abc" of weight 3 does not find that filter.
WXRRA_fdb_t *find_same(WXRRA_cvt_t *cvt, const wanted_t &w, uint64_t weight) {
    if (!w.searchable) return nullptr;
    for (WXRSS_ring_t *l = cvt->filters.next; l != &cvt->filters; l = l->next) {
        auto *f = WXRSS_RingOwner<WXRRA_fdb_t>(l);
        if (f->weight == weight && same_spec(f->unit, w.slot[RAS1_SPEC_UNIT], true) &&
            same_spec(f->entry, w.slot[RAS1_SPEC_ENTRY], true) &&
            same_spec(f->level, w.slot[RAS1_SPEC_LEVEL], false) &&
            same_spec(f->component, w.slot[RAS1_SPEC_COMPONENT], false))
            return f;
    }
    return nullptr;
}

bool prefix(std::string_view text, const WXRRA_spe_t *spec) {
    return text.size() >= spec->length && std::memcmp(text.data(), spec->text, spec->length) == 0;
}

bool prefix_nocase(std::string_view text, const WXRRA_spe_t *spec) {
    return text.size() >= spec->length &&
           BSS1_Match(spec->text, text.data(), static_cast<uint32_t>(spec->length)) == 0;
}

bool matches(const WXRRA_fdb_t *f, RAS1_entry_t *entry) {
    const RAS1_unit_t *unit = entry->unit;
    const uint64_t line = entry->line < 0 ? 0 : static_cast<uint64_t>(entry->line);
    if (line < f->lower || line > f->upper) return false;
    if (f->unit != nullptr && !prefix(WXRRA_Text(unit->file_name, unit->file_name_length), f->unit))
        return false;
    if (f->entry != nullptr &&
        !prefix(WXRRA_Text(entry->name, static_cast<uint32_t>(entry->name_length)), f->entry))
        return false;
    if (f->level != nullptr &&
        !prefix_nocase(WXRRA_Text(unit->level, unit->level_length), f->level))
        return false;
    if (f->component != nullptr &&
        !prefix_nocase(WXRRA_Text(unit->component, unit->component_length), f->component))
        return false;
    return true;
}

} // namespace

uint32_t WXRRA_CreateFilter(WXRRA_cvt_t *cvt, uint32_t *identifier, uint32_t trace_class,
                            const RAS1_filter_spec_t *specs, uint32_t count, uint64_t lower,
                            uint64_t upper) {
    if (count == 0 || specs == nullptr) return STC1_BadArgument;
    for (uint32_t i = 0; i < count; ++i) {
        const RAS1_filter_spec_t &s = specs[i];
        if ((s.text == nullptr) != (s.length == 0) || s.type < 0 || s.type > last_type)
            return STC1_BadArgument;
    }

    // Exits see (and the fix-up rewrites) the library's copy: the caller's
    // array and texts are never written.
    auto *copy = static_cast<RAS1_filter_spec_t *>(std::malloc(sizeof(RAS1_filter_spec_t) * count));
    if (copy == nullptr) return STC1_Shortage;
    std::memcpy(copy, specs, sizeof(RAS1_filter_spec_t) * count);
    RAS1_notification_t note = {sizeof(RAS1_notification_t), nullptr, nullptr, copy, count};
    WXRRA_CallExits(cvt, RAS1_CHANGE_FILTER, &note);

    // Weighed after the exits, which may have changed lengths or types. Unit "abc" with entry
    // "main" gives 3 * 1 + 4 * 5 = 23 and goes ahead of the unit alone at 3.
    uint64_t weight = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (copy[i].type < kinds) weight += copy[i].length * factor[copy[i].type];
    const wanted_t wanted = effective(copy, count);

    uint32_t status = STC1_Success;
    {
        WXRSS_LockGuard guard(cvt->lock);
        WXRRA_fdb_t *filter = find_same(cvt, wanted, weight);
        const bool found = filter != nullptr;
        // ANY alone deletes an equal filter and leaves *identifier unwritten; the interned strings
        // stay. Without an equal filter, ANY goes on to create one.
        if (found && trace_class == RAS1_ANY) {
            WXRSS_RingRemove(&filter->link);
            std::free(filter);
            WXRRA_Advance(cvt);
            std::free(copy);
            return STC1_Success;
        }
        if (!found) {
            filter = static_cast<WXRRA_fdb_t *>(std::calloc(1, sizeof(WXRRA_fdb_t)));
            if (filter == nullptr) {
                std::free(copy);
                return STC1_Shortage;
            }
            filter->weight = weight;
            filter->active_weight = weight;
            filter->identifier = cvt->next_identifier;
            cvt->next_identifier += 2;
            const WXRRA_spe_t **strings[kinds] = {&filter->unit, &filter->entry, &filter->level,
                                                  &filter->component};
            // On a shortage WXRRA_NewString returns a placeholder text, not null, so the filter
            // then takes only names that begin with that text instead of every name.
            for (int32_t t = 0; t < kinds; ++t)
                if (wanted.slot[t].length != 0)
                    *strings[t] = WXRRA_NewString(cvt, wanted.slot[t].text, wanted.slot[t].length);
            WXRRA_EnqueueFDB(cvt, filter);
        }
        bool completed;
        filter->trace_class = WXRRA_Complete(trace_class, &completed);
        if (completed) status = STC1_Warning;
        filter->lower = lower;
        // An upper bound of 0 means no limit, so the range 0, 0 covers every line.
        filter->upper = upper == 0 ? UINT64_MAX : upper;
        // WXRRA_EnqueueFDB has already advanced for a new filter. A reused one keeps its place and
        // identifier, so its change of class or range needs its own call.
        if (found) WXRRA_Advance(cvt);
        if (identifier != nullptr) *identifier = filter->identifier;
    }
    std::free(copy);
    return status;
}

uint32_t RAS1_NewFilter(uint32_t *identifier, uint32_t trace_class, const RAS1_filter_spec_t *specs,
                        uint32_t count, uint64_t lower, uint64_t upper) {
    return WXRRA_CreateFilter(WXRRA_Resolve("wxrranf", __LINE__), identifier, trace_class, specs,
                              count, lower, upper);
}

void WXRRA_EnqueueFDB(WXRRA_cvt_t *cvt, WXRRA_fdb_t *filter) {
    // From the tail towards the head, past every filter no heavier than the
    // new one: among equals the newest comes first.
    WXRSS_ring_t *position = cvt->filters.previous;
    // With weights 23, 9, 9 on the ring, a new 9 passes both nines, stops at 23 and lands right
    // behind it. Reaching the ring head makes the new filter the first.
    while (position != &cvt->filters &&
           filter->active_weight >= WXRSS_RingOwner<WXRRA_fdb_t>(position)->active_weight)
        position = position->previous;
    WXRSS_RingInsertAfter(position, &filter->link);
    WXRRA_Advance(cvt);
}

uint32_t WXRRA_ClassOf(WXRRA_cvt_t *cvt, RAS1_entry_t *entry) {
    for (WXRSS_ring_t *l = cvt->filters.next; l != &cvt->filters; l = l->next) {
        const auto *f = WXRSS_RingOwner<WXRRA_fdb_t>(l);
        // A filter of weight 0 can have no strings at all and would fit any entry in its line
        // range, so the walk must stop before it.
        if (f->active_weight == 0) break; // suspended and empty filters come last
        if (matches(f, entry)) return f->trace_class;
    }
    return cvt->default_class;
}
