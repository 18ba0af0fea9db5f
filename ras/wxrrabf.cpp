// SPDX-License-Identifier: Apache-2.0
// Records: RAS1_BeginFormat lays down a record's header (and the service log
// banner once per process); WXRRA_FormatHandler, the segment writer of every
// record stream, captures each line in the capture ring and writes the
// record's lines to the current output, switching to the next file of the
// set when the record does not fit; RAS1_FormatCaptureBuffer prints the ring.
//
// Writes are grouped like a database's commits: the thread that finds no
// write in flight writes its record, together with every record that queued
// behind the previous write, in one call, with the log lock released; the
// others wait for their record to be written. Each call therefore returns
// only once its record is on the file, and a burst of records from many
// threads costs one system call instead of one each.
//
// A record reaches the handler in one call per buffer flush. Its lines stay
// together within one call. A line cut by a flush stays open on the output
// while no other record is written; when another record comes first, that
// record closes the open line and the cut line goes on after a continuation
// header, so records of different threads never share a physical line.
#include "ras/internal.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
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
    WXRRA_LockGuard guard(cvt->lock);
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

// ---- the writer ------------------------------------------------------------

// Waits on the log condition; the log lock is held.
void sleep_on_log(WXRRA_cvt_t *cvt) {
    ++cvt->sleepers;
    pthread_cond_wait(&cvt->log_cond, &cvt->log_lock.mutex);
    --cvt->sleepers;
}

bool is_done(WXRRA_ticket_t *t) {
    return std::atomic_ref(t->done).load(std::memory_order_acquire);
}

// `writing` is changed under the log lock and read without it by waiting
// records.
bool is_writing(WXRRA_cvt_t *cvt) {
    return std::atomic_ref(cvt->writing).load(std::memory_order_relaxed);
}
void set_writing(WXRRA_cvt_t *cvt, bool value) {
    std::atomic_ref(cvt->writing).store(value, std::memory_order_relaxed);
}

// How long a queued record watches for its write before it sleeps: about
// as long as one write takes, so that a record rarely pays for a sleep and
// a wake-up, while a thread that waits longer gives up its processor.
constexpr uint32_t spin_rounds = 512;

// Writes the texts of tickets [from, to) with one call where the output
// takes them whole, recording what each got; what the output did not take
// is added to *lost. A write that stopped inside a record left a line open
// on the output (`*cut`): the next one closes it first.
void write_run(int fd, bool standard, bool *cut, WXRRA_ticket_t **t, uint32_t from, uint32_t to,
               uint64_t *lost) {
    if (from == to) return;
    static const char line_end = '\n';
    struct iovec v[WXRRA_QUEUE + 2];
    const uint32_t mark = *cut ? 1 : 0;
    v[0] = {const_cast<char *>(&line_end), 1};
    const uint32_t count = mark + to - from;
    for (uint32_t i = mark; i < count; ++i)
        v[i] = {const_cast<char *>(t[from + i - mark]->text), t[from + i - mark]->length};
    // Standard output may hold the host's own text in its buffer.
    if (standard) std::fflush(stdout);
    uint32_t first = 0;
    while (first < count) {
        const ssize_t n = writev(fd, v + first, static_cast<int>(count - first));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        auto left = static_cast<size_t>(n);
        while (first < count && left >= v[first].iov_len) {
            left -= v[first].iov_len;
            if (first >= mark) t[from + first - mark]->written += v[first].iov_len;
            ++first;
        }
        if (first < count && left != 0) {
            if (first >= mark) t[from + first - mark]->written += left;
            v[first].iov_base = static_cast<char *>(v[first].iov_base) + left;
            v[first].iov_len -= left;
        }
    }
    if (first == count) {
        *cut = false;
        return;
    }
    *cut = first < mark || t[from + first - mark]->written != 0;
    for (uint32_t i = from; i < to; ++i)
        *lost += t[i]->length - t[i]->written;
}

// The writer's turn: writes a batch of records in their order, switching to
// the next file of the set before a record that does not fit the bytes left
// (once per record: a record larger than a whole file goes to a fresh one),
// then marks them done. Called with the log lock held and `writing` just
// set; the lock is released for the writes and held again on return, with
// `writing` clear.
void lead(WXRRA_cvt_t *cvt, WXRRA_ticket_t **t, uint32_t n) {
    uint64_t left = cvt->file_bytes_left;
    const uint64_t limit = cvt->size_limit;
    int fd = cvt->output_fd;
    bool standard = fd == STDOUT_FILENO && !cvt->output_owned;
    bool cut = cvt->output_cut;
    uint64_t lost = 0;
    BSS1_ReleaseLock(&cvt->log_lock);

    uint32_t from = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (limit != 0 && left < t[i]->size) {
            write_run(fd, standard, &cut, t, from, i, &lost);
            from = i;
            WXRRA_GetLock(cvt->log_lock);
            cvt->output_cut = cut;
            WXRRA_SwitchLog(cvt, WXRRA_switch::wrap);
            cut = cvt->output_cut;
            left = cvt->file_bytes_left;
            fd = cvt->output_fd;
            standard = fd == STDOUT_FILENO && !cvt->output_owned;
            BSS1_ReleaseLock(&cvt->log_lock);
        }
        left = left > t[i]->size ? left - t[i]->size : 0;
    }
    write_run(fd, standard, &cut, t, from, n, &lost);

    WXRRA_GetLock(cvt->log_lock);
    cvt->file_bytes_left = left;
    cvt->output_cut = cut;
    cvt->bytes_lost += lost;
    ++cvt->batches;
    cvt->batched += n;
    // A record that went to sleep is woken under the lock: it cannot return
    // (and take its condition with it) before the lock is released.
    for (uint32_t i = 0; i < n; ++i) {
        std::atomic_ref(t[i]->done).store(true, std::memory_order_release);
        if (t[i]->sleeping) pthread_cond_signal(&t[i]->wake);
    }
    set_writing(cvt, false);
    // The next writer: a record that queued meanwhile, or whoever waits for
    // room or for the output.
    if (cvt->queued != 0 && cvt->queue[0]->sleeping) pthread_cond_signal(&cvt->queue[0]->wake);
    if (cvt->sleepers != 0) pthread_cond_broadcast(&cvt->log_cond);
}

// What the log did not take goes to the record's store, if it has one.
uint32_t unwritten(WXRRA_rcb_t *block, const WXRRA_ticket_t &me) {
    WXRRA_scb_t *store = block->store;
    if (store == nullptr || me.written == me.length) return STC1_Success;
    WXRSS_LockGuard guard(store->lock);
    return store->function(store->argument, me.text + me.written, me.length - me.written,
                           block->entry, block->flags);
}

// Takes the queue for a writer, with `own` (if any) after it.
uint32_t take_queue(WXRRA_cvt_t *cvt, WXRRA_ticket_t **batch, WXRRA_ticket_t *own) {
    const uint32_t n = cvt->queued;
    std::memcpy(batch, cvt->queue, n * sizeof *batch);
    cvt->queued = 0;
    set_writing(cvt, true);
    if (own == nullptr) return n;
    batch[n] = own;
    return n + 1;
}

// Writes `value` in upper-case hexadecimal, at least `digits` long.
char *put_hex(char *at, uint64_t value, int digits) {
    char scratch[16];
    int n = 0;
    do {
        scratch[n++] = "0123456789ABCDEF"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    while (n < digits)
        scratch[n++] = '0';
    while (n > 0)
        *at++ = scratch[--n];
    return at;
}

// The record header "(%08lX.%04X-": time in seconds, sequence number.
int32_t format_header(char *header, uint64_t second, uint32_t sequence) {
    char *at = header;
    *at++ = '(';
    at = put_hex(at, second, 8);
    *at++ = '.';
    at = put_hex(at, sequence, 4);
    *at++ = '-';
    *at = '\0';
    return static_cast<int32_t>(at - header);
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
        WXRRA_LockGuard guard(cvt->lock);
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
        std::atomic_ref(cvt->records_begun).fetch_add(1, std::memory_order_relaxed);
        first = !cvt->banner_claimed;
        cvt->banner_claimed = true;
    }
    // A record that cannot be begun leaves the banner to the next one.
    auto give_up = [&](uint32_t status) {
        if (first) {
            WXRRA_LockGuard guard(cvt->lock);
            cvt->banner_claimed = false;
        }
        return status;
    };

    if (block == nullptr) {
        block = static_cast<WXRRA_rcb_t *>(std::malloc(sizeof(WXRRA_rcb_t)));
        if (block == nullptr) return give_up(STC1_Shortage);
    }
    std::memset(block, 0, sizeof *block);
    block->header_length = format_header(block->header, static_cast<uint64_t>(second), sequence);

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
    WXRRA_ticket_t me{};
    WXRRA_GetLock(cvt->log_lock);
    // The record takes its place in the output's order before it is built:
    // the line state of the output moves in that order.
    while (cvt->writing && cvt->queued == WXRRA_QUEUE)
        sleep_on_log(cvt);
    {
        // The text is built in place: each segment's bytes move down over
        // the header bytes before them, which leaves room for a line end per
        // line.
        uint8_t *out = segments;
        uint64_t line_ends = 0;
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
        me.text = reinterpret_cast<char *>(segments);
        me.length = static_cast<uint64_t>(out - segments);
        me.size = me.length + line_ends;
    }

    // A record is on the file when its call returns: it is written by this
    // thread, or by the writer of the batch it queued in, while it waits.
    WXRRA_ticket_t *batch[WXRRA_QUEUE + 1];
    if (!cvt->writing) {
        lead(cvt, batch, take_queue(cvt, batch, &me));
    } else {
        cvt->queue[cvt->queued++] = &me;
        BSS1_ReleaseLock(&cvt->log_lock);
        for (uint32_t i = 0; i < spin_rounds && !is_done(&me) && is_writing(cvt); ++i)
            WXRRA_Pause();
        if (!is_done(&me)) {
            // The writer has gone, and this record leads the next batch, or
            // the write takes long: sleep until it is done.
            WXRRA_GetLock(cvt->log_lock);
            bool slept = false;
            while (!is_done(&me)) {
                if (!cvt->writing) {
                    lead(cvt, batch, take_queue(cvt, batch, nullptr));
                    continue;
                }
                if (!slept) {
                    pthread_cond_init(&me.wake, nullptr);
                    me.sleeping = slept = true;
                }
                pthread_cond_wait(&me.wake, &cvt->log_lock.mutex);
            }
            if (slept) {
                me.sleeping = false;
                pthread_cond_destroy(&me.wake);
            }
            BSS1_ReleaseLock(&cvt->log_lock);
        }
        return unwritten(block, me);
    }
    BSS1_ReleaseLock(&cvt->log_lock);
    return unwritten(block, me);
}

void WXRRA_WaitForWriter(WXRRA_cvt_t *cvt) {
    while (cvt->writing)
        sleep_on_log(cvt);
}

uint32_t RAS1_FormatCaptureBuffer(BSS1_format_t *stream) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrabf", __LINE__);
    uint64_t start;
    uint32_t slots;
    WXRRA_capture_t *slot;
    {
        WXRSS_LockGuard guard(cvt->log_lock);
        start = cvt->captured;
        slots = cvt->capture_slots;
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
