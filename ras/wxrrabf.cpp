// SPDX-License-Identifier: Apache-2.0
// Records: RAS1_BeginFormat lays down a record's header (and the service log
// banner once per process); WXRRA_FormatHandler, the segment writer of every
// record stream, captures each line in the capture ring and writes the
// record's lines to the current output; RAS1_FormatCaptureBuffer prints the
// ring.
//
// A record reaches the handler in one call per buffer flush. Its lines stay
// together within one call. A line cut by a flush stays open on the output
// while no other record is written; when another record comes first, that
// record closes the open line and the cut line goes on after a continuation
// header, so records of different threads never share a physical line.
#include "ras/internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t segment_continues = 0x80;
constexpr uint8_t segment_length = 0x7f;

bool store_fits(const WXRRA_scb_t *store, uint32_t flags) {
    if (((flags | store->trace_class) & RAS1_ANY) != 0) return (flags & store->trace_class) != 0;
    return (flags & ~store->trace_class) == 0;
}

void recycle(WXRRA_cvt_t *cvt, WXRRA_rcb_t *block) {
    WXRSS_LockGuard guard(cvt->lock);
    block->next = cvt->free_rcbs;
    cvt->free_rcbs = block;
}

void banner(WXRRA_rcb_t *block, BSS1_format_t *stream) {
    char *header = block->header;
    const int32_t last = block->header_length - 1;
    header[0] = '!';
    header[last] = '!';
    BSS1_PrintFormat(stream, "========================>  Quenmarrow RAS1 Service Log  "
                             "<========================\n");
    BSS1_DisplayEnvironment(stream);
    BSS1_PrintFormat(stream, "================================================================"
                             "================\n");
    BSS1_FlushFormat(stream);
    header[0] = '(';
    header[last] = '-';
}

// Writes a built record to the output; returns the bytes written. The log
// lock is held.
uint64_t write_out(WXRRA_cvt_t *cvt, const char *text, uint64_t length, uint64_t size) {
    uint64_t written = 0;
    while (written < length) {
        const size_t n = std::fwrite(text + written, 1, length - written, cvt->output);
        if (n == 0) break;
        written += n;
    }
    if (cvt->size_limit != 0)
        cvt->file_bytes_left = size < cvt->file_bytes_left ? cvt->file_bytes_left - size : 0;
    if (written != 0 && text[written - 1] == '\n') std::fflush(cvt->output);
    return written;
}

void capture(WXRRA_cvt_t *cvt, const uint8_t *line, uint64_t length) {
    WXRRA_capture_t *slot = cvt->capture;
    if (slot == nullptr) return;
    const uint64_t n = length < WXRRA_CAPTURE_TEXT ? length : WXRRA_CAPTURE_TEXT;
    std::memcpy(slot->text, line, n);
    slot->length = n;
    cvt->capture = slot->next;
    cvt->capture->length = 0;
    ++cvt->captured;
}

} // namespace

uint32_t RAS1_BeginFormat(RAS1_entry_t *entry, uint32_t line, int32_t flags,
                          BSS1_format_t **stream) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrabf", __LINE__);
    *stream = nullptr;
    const uint32_t entry_flags = std::atomic_ref(entry->flags).load(std::memory_order_relaxed);

    WXRRA_scb_t *store = nullptr;
    WXRRA_rcb_t *block = nullptr;
    int64_t second;
    uint32_t sequence;
    bool first;
    {
        WXRSS_LockGuard guard(cvt->lock);
        if (cvt->suspend_count != 0) return STC1_SystemError;
        for (WXRSS_ring_t *l = cvt->stores.next; l != &cvt->stores; l = l->next) {
            auto *candidate = WXRSS_RingOwner<WXRRA_scb_t>(l);
            if (store_fits(candidate, entry_flags)) {
                store = candidate;
                break;
            }
        }
        if (store == nullptr) store = cvt->default_store;
        block = cvt->free_rcbs;
        if (block != nullptr) cvt->free_rcbs = block->next;
        // Read under the lock, so that time and sequence go up together.
        second = BSS1_GetTime(nullptr);
        if (second == cvt->clock_second) {
            sequence = ++cvt->sequence;
        } else {
            cvt->clock_second = second;
            sequence = cvt->sequence = 0;
        }
        if (cvt->default_class == 0 && WXRSS_RingEmpty(&cvt->filters)) flags |= WXRRA_RECORD_UNSET;
        ++cvt->records_begun;
        first = !cvt->banner_claimed;
        cvt->banner_claimed = true;
    }
    // A record that cannot be begun leaves the banner to the next one.
    auto give_up = [&](uint32_t status) {
        if (first) {
            WXRSS_LockGuard guard(cvt->lock);
            cvt->banner_claimed = false;
        }
        return status;
    };

    if (block == nullptr) {
        block = static_cast<WXRRA_rcb_t *>(std::malloc(sizeof(WXRRA_rcb_t)));
        if (block == nullptr) return give_up(STC1_Shortage);
    }
    std::memset(block, 0, sizeof *block);
    block->header_length =
        std::snprintf(block->header, sizeof block->header, "(%08llX.%04X-",
                      static_cast<unsigned long long>(second), static_cast<unsigned>(sequence));

    const uint32_t status = BSS1_NewFormat(&block->stream, block, WXRRA_FormatHandler, 0,
                                           static_cast<uint64_t>(block->header_length));
    if (status != STC1_Success) {
        std::free(block);
        return give_up(status);
    }
    block->store = store;
    block->entry = entry;
    block->flags = flags;
    BSS1_format_t *s = block->stream;

    if (first) banner(block, s);

    BSS1_PrintFormat(s, "%lX:", BSS1_ThreadID());
    for (WXRRA_env_node_t *node =
             std::atomic_ref(cvt->environment_list).load(std::memory_order_acquire);
         node != nullptr; node = node->next)
        node->function(node->argument, s);
    const std::string_view unit = WXRRA_UnitName(cvt, entry->unit);
    const int32_t name_length =
        entry->name == nullptr || entry->name_length < 0 ? 0 : entry->name_length;
    BSS1_PrintFormat(s, "%.*s,%d,\"%.*s\") ", static_cast<int64_t>(unit.size()), unit.data(),
                     static_cast<int32_t>(line), static_cast<int64_t>(name_length),
                     entry->name != nullptr ? entry->name : "");
    *stream = s;
    return STC1_Success;
}

uint32_t WXRRA_FormatHandler(void *argument, uint8_t *segments, uint64_t count) {
    auto *block = static_cast<WXRRA_rcb_t *>(argument);
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrabf", __LINE__);
    if (count == 0) {
        recycle(cvt, block);
        return STC1_Success;
    }

    const auto header_length = static_cast<uint64_t>(block->header_length);
    // The text is built in place: each segment's bytes move down over the
    // header bytes before them, which leaves room for a line end per line.
    uint8_t *out = segments;
    uint64_t line_ends = 0;
    uint64_t length;
    uint64_t written;
    {
        WXRSS_LockGuard guard(cvt->log_lock);
        uint8_t *segment = segments;
        uint8_t header = *segment;
        if (cvt->open_line != nullptr && cvt->open_line != block) {
            *out++ = '\n';
            ++line_ends;
            cvt->open_line->continues = false;
            cvt->open_line = nullptr;
        }
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t n = header & segment_length;
            const bool complete = (header & segment_continues) == 0;
            uint8_t *data = segment + 1;
            uint8_t *next = data + n;
            header = i + 1 < count ? *next : 0;

            const uint64_t room = n < header_length ? n : header_length;
            std::memcpy(data, block->header, room);
            block->header[0] = '+';
            block->header[header_length - 1] = ' ';
            capture(cvt, data, n);
            if (block->continues && cvt->open_line == block) {
                data += room;
                n -= room;
            }
            std::memmove(out, data, n);
            out += n;
            if (complete) {
                *out++ = '\n';
                ++line_ends;
            }
            block->continues = !complete;
            cvt->open_line = complete ? nullptr : block;
            segment = next;
        }
        length = static_cast<uint64_t>(out - segments);
        written = write_out(cvt, reinterpret_cast<char *>(segments), length, length + line_ends);
    }

    WXRRA_scb_t *store = block->store;
    if (store == nullptr || written == length) return STC1_Success;
    WXRSS_LockGuard guard(store->lock);
    return store->function(store->argument, reinterpret_cast<char *>(segments) + written,
                           length - written, block->entry, block->flags);
}

uint32_t RAS1_FormatCaptureBuffer(BSS1_format_t *stream) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrabf", __LINE__);
    uint64_t start;
    uint32_t slots;
    WXRRA_capture_t *slot;
    {
        WXRSS_LockGuard guard(cvt->log_lock);
        start = cvt->captured;
        slots = cvt->capture != nullptr ? cvt->capture_slots : 0;
        slot = cvt->capture != nullptr ? cvt->capture->next : nullptr;
    }
    // From the oldest line on. After k more lines have been captured, the k
    // oldest slots hold newer lines (or none): those are skipped.
    for (uint32_t i = 0; slots != 0 && i + 1 < slots; ++i) {
        char text[WXRRA_CAPTURE_TEXT];
        uint64_t n = 0;
        WXRRA_capture_t *next;
        {
            WXRSS_LockGuard guard(cvt->log_lock);
            if (cvt->captured - start <= i) {
                n = slot->length;
                std::memcpy(text, slot->text, n);
            }
            next = slot->next;
        }
        if (n != 0) BSS1_PrintFormat(stream, "%.*s\n", static_cast<int64_t>(n), text);
        slot = next;
    }
    return STC1_Success;
}
