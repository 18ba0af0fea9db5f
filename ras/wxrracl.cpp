// SPDX-License-Identifier: Apache-2.0
// Trace classes: the keyword table, the completion of stored class values,
// the default class and the conversions between masks and names.
#include "ras/internal.h"

#include <cctype>
#include <cstring>

// Translates between trace-class words and 32-bit masks through one static table, and changes the
// default class held in the cvt. Words go through a shared prefix search, to which two callers
// give different comparisons, while masks become names by a greedy walk over the same rows, so row
// order decides both which word wins and which names appear. A new default class is completed
// first and then stored under the cvt's lock. The table ends at a null name rather than a zero
// mask, because NONE is a real row whose mask is 0.
#define WXRRA_ROW(name, mask, minimum)                                                             \
    { mask, minimum, sizeof(name) - 1, name }

// Groups first, so that naming a mask uses the widest names.
constinit const WXRRA_class_row_t WXRRA_ClassTable[] = {
    WXRRA_ROW("ALL", 0xFFFFFFFF, 3),          WXRRA_ROW("EVERYTRACE", 0x000000FF, 6),
    WXRRA_ROW("EVERYENTRY", 0x00001E00, 6),   WXRRA_ROW("EVERYUNIT", 0xFFFFE000, 6),
    WXRRA_ROW("ERROR", 0x00000080, 2),        WXRRA_ROW("FLOW", 0x00000040, 2),
    WXRRA_ROW("TIME", 0x00000020, 2),         WXRRA_ROW("STATE", 0x00000010, 2),
    WXRRA_ROW("INPUT", 0x00000008, 2),        WXRRA_ROW("OUTPUT", 0x00000004, 3),
    WXRRA_ROW("METRICS", 0x00000002, 2),      WXRRA_ROW("DETAIL", 0x00000001, 2),
    WXRRA_ROW("ANY", 0x00000100, 3),          WXRRA_ROW("MINOR", 0x00001000, 2),
    WXRRA_ROW("PRIVATE", 0x00000800, 3),      WXRRA_ROW("RESTRICTED", 0x00000400, 2),
    WXRRA_ROW("PUBLIC", 0x00000200, 2),       WXRRA_ROW("APPLICATION", 0x80000000, 2),
    WXRRA_ROW("SUBSYSTEM", 0x40000000, 2),    WXRRA_ROW("LIBRARY", 0x20000000, 2),
    WXRRA_ROW("KERNEL", 0x10000000, 2),       WXRRA_ROW("DATABASE", 0x08000000, 2),
    WXRRA_ROW("PRESENTATION", 0x04000000, 3), WXRRA_ROW("CLIENT", 0x02000000, 2),
    WXRRA_ROW("SERVER", 0x01000000, 2),       WXRRA_ROW("NETWORK", 0x00800000, 2),
    WXRRA_ROW("OBJECT", 0x00400000, 2),       WXRRA_ROW("FILE", 0x00200000, 2),
    WXRRA_ROW("THREAD", 0x00100000, 2),       WXRRA_ROW("WINDOW", 0x00080000, 2),
    WXRRA_ROW("VIEW", 0x00040000, 2),         WXRRA_ROW("STORAGE", 0x00020000, 2),
    WXRRA_ROW("TOOLKIT", 0x00010000, 2),      WXRRA_ROW("AGENT", 0x00004000, 2),
    WXRRA_ROW("PROBE", 0x00008000, 3),        WXRRA_ROW("MANAGER", 0x00002000, 2),
    WXRRA_ROW("NONE", 0x00000000, 2),         {0, 0, 0, nullptr},
};

#undef WXRRA_ROW

// Fills each of the three ranges that a nonzero class leaves wholly empty; a range with even one
// bit set stays as it is. By the table's values, 0x00000080 (ERROR) gains 0xFFFFE000 and
// 0x00001E00 and becomes 0xFFFFFE80. Zero stays zero, so a class that is off is not widened.
uint32_t WXRRA_Complete(uint32_t trace_class, bool *completed) {
    uint32_t result = trace_class;
    if (result != 0) {
        for (uint32_t range : {RAS1_EVERYUNIT, RAS1_EVERYENTRY, RAS1_EVERYTRACE})
            if ((result & range) == 0) result |= range;
    }
    if (completed != nullptr) *completed = result != trace_class;
    return result;
}

namespace {

// The first row that `word` abbreviates: at least the row's minimum, at most
// its name's length, and its name begins with the word under `equal`.
template <typename Equal> const WXRRA_class_row_t *find_row(std::string_view word, Equal equal) {
    // Order settles overlaps: "ST" meets the minimum of both STATE and STORAGE and yields STATE,
    // so STORAGE needs at least "STO". The length tests run before `equal`, which keeps a memcmp
    // over the word's size inside the name.
    for (const WXRRA_class_row_t *row = WXRRA_ClassTable; row->name != nullptr; ++row)
        if (row->minimum <= word.size() && row->length >= word.size() && equal(row->name, word))
            return row;
    return nullptr;
}

} // namespace

const WXRRA_class_row_t *WXRRA_FindClass(std::string_view word) {
    if (word.empty()) return nullptr;
    return find_row(word, [](const char *name, std::string_view w) {
        return BSS1_Match(name, w.data(), static_cast<uint32_t>(w.size())) == 0;
    });
}

// A warning means that completion added bits; the class is set all the same. `previous` may be
// null, and otherwise receives the old value under the same lock hold as the change, so the two
// belong together.
uint32_t WXRRA_ChangeClass(WXRRA_cvt_t *cvt, uint32_t *previous, uint32_t trace_class) {
    bool completed;
    const uint32_t value = WXRRA_Complete(trace_class, &completed);
    WXRSS_LockGuard guard(cvt->lock);
    if (previous != nullptr) *previous = cvt->default_class;
    // Setting the value already in force skips WXRRA_Advance; a real change calls it with the lock
    // still held.
    if (cvt->default_class != value) {
        cvt->default_class = value;
        WXRRA_Advance(cvt);
    }
    return completed ? STC1_Warning : STC1_Success;
}

uint32_t RAS1_SetClass(uint32_t *previous, uint32_t trace_class) {
    return WXRRA_ChangeClass(WXRRA_Resolve("wxrracl", __LINE__), previous, trace_class);
}

uint32_t RAS1_QueryClass(uint32_t *trace_class) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrracl", __LINE__);
    WXRSS_LockGuard guard(cvt->lock);
    *trace_class = cvt->default_class;
    return STC1_Success;
}

// On entry *size is the buffer's capacity, on return the text's length without the terminator.
// 0x000002FF gives "EVERYTRACE PUBLIC". A shortage leaves the names that fitted, none of them cut
// short.
uint32_t RAS1_QueryClassName(uint32_t mask, char *buffer, uint32_t *size) {
    // A buffer of no bytes has no room even for the terminator.
    if (buffer == nullptr || *size == 0) {
        *size = 0;
        return STC1_Shortage;
    }
    const uint32_t room = *size - 1;
    uint32_t used = 0;
    uint32_t status = STC1_Success;
    uint32_t left = mask;
    for (const WXRRA_class_row_t *row = WXRRA_ClassTable; row->name != nullptr && left != 0;
         ++row) {
        // Testing against `left`, not `mask`, keeps a group's members from being named again after
        // the group. NONE must be skipped explicitly, since a zero mask passes the subset test for
        // any value.
        if (row->mask == 0 || (row->mask & left) != row->mask) continue;
        if (used != 0) {
            if (used + 1 > room) {
                status = STC1_Shortage;
                break;
            }
            buffer[used++] = ' ';
        }
        if (used + row->length > room) {
            status = STC1_Shortage;
            break;
        }
        std::memcpy(buffer + used, row->name, row->length);
        used += static_cast<uint32_t>(row->length);
        left &= ~row->mask;
    }
    buffer[used] = '\0';
    *size = used;
    return status;
}

// Returns 0 when every word is known, as for empty text, and 1 at the first that is not; *mask
// then keeps the words before it. "error+flow" gives 0xC0, and no completion happens here.
int32_t RAS1_QueryClassValue(uint32_t *mask, const char *text, uint32_t length) {
    constexpr size_t longest = 16;
    *mask = 0;
    if (text == nullptr) length = 0;
    uint32_t i = 0;
    for (;;) {
        while (i < length && (std::isspace(static_cast<unsigned char>(text[i])) ||
                              std::ispunct(static_cast<unsigned char>(text[i]))))
            ++i;
        if (i >= length) return 0;
        const uint32_t start = i;
        while (i < length && !std::isspace(static_cast<unsigned char>(text[i])) &&
               !std::ispunct(static_cast<unsigned char>(text[i])))
            ++i;
        const uint32_t n = i - start;
        // Bounds the copy into `word`; the longest table name, PRESENTATION, has 12 letters, so no
        // valid word is refused.
        if (n > longest) return 1;
        char word[longest];
        // The memcmp below is case-sensitive and the table is in capitals.
        for (uint32_t k = 0; k < n; ++k)
            word[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[start + k])));
        const WXRRA_class_row_t *row =
            find_row(std::string_view(word, n), [](const char *name, std::string_view w) {
                return std::memcmp(name, w.data(), w.size()) == 0;
            });
        if (row == nullptr) return 1;
        *mask |= row->mask;
    }
}
