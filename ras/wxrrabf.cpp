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

#include <sched.h>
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

// The free list of record control blocks: pushed without a lock, popped
// only under the component lock (one taker at a time, so a block cannot be
// taken and pushed again under a pop).
void recycle(WXRRA_cvt_t *cvt, WXRRA_rcb_t *block) {
    std::atomic_ref head(cvt->free_rcbs);
    block->next = head.load(std::memory_order_relaxed);
    while (!head.compare_exchange_weak(block->next, block, std::memory_order_release,
                                       std::memory_order_relaxed)) {
    }
}

// A thread keeps the control block of its last record for its next one,
// and gives it back to the free list when it ends.
struct spare_block_t {
    WXRRA_rcb_t *block = nullptr;
    ~spare_block_t() {
        if (block != nullptr) recycle(WXRRA_Resolve("wxrrabf", __LINE__), block);
    }
};
thread_local spare_block_t spare;

void keep_or_recycle(WXRRA_cvt_t *cvt, WXRRA_rcb_t *block) {
    if (spare.block == nullptr)
        spare.block = block;
    else
        recycle(cvt, block);
}

// The record clock: the second of the last record begun and the sequence
// number within it, one word (second << 32 | sequence) that moves by
// compare-and-swap, so that time and sequence go up together (the low 32
// bits of the second: good until 2106).
uint64_t tick(WXRRA_cvt_t *cvt) {
    std::atomic_ref word(cvt->record_clock);
    uint64_t old = word.load(std::memory_order_relaxed);
    for (;;) {
        const auto now = static_cast<uint64_t>(BSS1_GetTime(nullptr)) & 0xFFFFFFFFu;
        const uint64_t next = (old >> 32) == now ? old + 1 : now << 32;
        if (word.compare_exchange_weak(old, next, std::memory_order_relaxed)) return next;
    }
}

WXRRA_rcb_t *take_free_block(WXRRA_cvt_t *cvt) {
    std::atomic_ref head(cvt->free_rcbs);
    WXRRA_rcb_t *block = head.load(std::memory_order_acquire);
    while (block != nullptr &&
           !head.compare_exchange_weak(block, block->next, std::memory_order_acquire)) {
    }
    return block;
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

// The record header "(%08lX.%04X-": time in seconds, sequence number.
int32_t format_header(char *header, uint64_t second, uint32_t sequence) {
    char *at = header;
    *at++ = '(';
    at = WXRSS_PutHex(at, second, 8);
    *at++ = '.';
    at = WXRSS_PutHex(at, sequence, 4);
    *at++ = '-';
    *at = '\0';
    return static_cast<int32_t>(at - header);
}

void capture(WXRRA_cvt_t *cvt, const uint8_t *line, uint64_t length) {
    WXRRA_capture_t *slot = cvt->capture;
    if (slot == nullptr) return;
    const uint64_t n = length < WXRRA_CAPTURE_TEXT ? length : WXRRA_CAPTURE_TEXT;
    std::memcpy(slot->text, line, n);
    // Atomic for the flight recorder, which reads the ring without the lock.
    std::atomic_ref(slot->length).store(n, std::memory_order_relaxed);
    std::atomic_ref(slot->next->length).store(0, std::memory_order_relaxed);
    std::atomic_ref(cvt->capture).store(slot->next, std::memory_order_release);
    ++cvt->captured;
}

// ---- the writer ------------------------------------------------------------

std::atomic_ref<uint32_t> state_of(WXRRA_ticket_t *t) {
    return std::atomic_ref(t->state);
}

// Marks a ticket done; its caller may return at once, taking the ticket.
void finish(WXRRA_ticket_t *t) {
    if (state_of(t).exchange(WXRRA_TICKET_DONE, std::memory_order_acq_rel) == WXRRA_TICKET_SLEEPING)
        state_of(t).notify_one();
}

// Becoming the writer. The arrivals' push and this are ordered (sequentially
// consistent) against the release's clear and look: a record that arrives
// while the writer leaves is seen by one of them.
bool try_claim(WXRRA_cvt_t *cvt) {
    uint32_t free = 0;
    std::atomic_ref writing(cvt->writing);
    return writing.load(std::memory_order_relaxed) == 0 &&
           writing.compare_exchange_strong(free, 1, std::memory_order_seq_cst);
}

void push(WXRRA_cvt_t *cvt, WXRRA_ticket_t *t) {
    std::atomic_ref head(cvt->arrivals);
    t->next = head.load(std::memory_order_relaxed);
    while (!head.compare_exchange_weak(t->next, t, std::memory_order_seq_cst,
                                       std::memory_order_relaxed)) {
    }
}

// Every record that arrived, oldest first.
WXRRA_ticket_t *take_arrivals(WXRRA_cvt_t *cvt) {
    WXRRA_ticket_t *t = std::atomic_ref(cvt->arrivals).exchange(nullptr, std::memory_order_acquire);
    WXRRA_ticket_t *batch = nullptr;
    while (t != nullptr) {
        WXRRA_ticket_t *next = t->next;
        t->next = batch;
        batch = t;
        t = next;
    }
    return batch;
}

// How long a waiting record watches for its write before it sleeps: about
// as long as one write takes, so that a record rarely pays for a sleep and
// a wake-up, while a thread that waits longer gives up its processor.
constexpr uint32_t spin_rounds = 512;

// Builds a record's text in place, under the log lock: each segment's bytes
// move down over the header bytes before them, which leaves room for a line
// end per line. The header goes over each segment's reserved room first,
// and each line into the capture ring.
void build(WXRRA_cvt_t *cvt, WXRRA_ticket_t *t) {
    WXRRA_rcb_t *block = t->block;
    const auto header_length = static_cast<uint64_t>(block->header_length);
    uint8_t *out = t->segments;
    uint64_t line_ends = 0;
    uint8_t *segment = t->segments;
    uint8_t header = *segment;
    if (cvt->open_line != nullptr && cvt->open_line != block) {
        *out++ = '\n';
        ++line_ends;
        cvt->open_line->continues = false;
        cvt->open_line = nullptr;
    }
    for (uint64_t i = 0; i < t->count; ++i) {
        uint64_t n = header & segment_length;
        const bool complete = (header & segment_continues) == 0;
        uint8_t *data = segment + 1;
        uint8_t *next = data + n;
        header = i + 1 < t->count ? *next : 0;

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
    t->text = reinterpret_cast<char *>(t->segments);
    t->length = static_cast<uint64_t>(out - t->segments);
    t->size = t->length + line_ends;
}

// Writes the texts of a run of tickets (at most WXRRA_RUN) with one call
// where the output takes them whole, recording what each got; what the
// output did not take is added to *lost. A write that stopped inside a
// record left a line open on the output (`*cut`): the next one closes it
// first.
void write_run(int fd, bool standard, bool *cut, WXRRA_ticket_t *const *t, uint32_t count,
               uint64_t *lost) {
    if (count == 0) return;
    static const char line_end = '\n';
    struct iovec v[WXRRA_RUN + 1];
    const uint32_t mark = *cut ? 1 : 0;
    v[0] = {const_cast<char *>(&line_end), 1};
    const uint32_t parts = mark + count;
    for (uint32_t i = mark; i < parts; ++i)
        v[i] = {const_cast<char *>(t[i - mark]->text), t[i - mark]->length};
    // Standard output may hold the host's own text in its buffer.
    if (standard) std::fflush(stdout);
    uint32_t first = 0;
    while (first < parts) {
        const ssize_t n = parts - first == 1
                              ? write(fd, v[first].iov_base, v[first].iov_len)
                              : writev(fd, v + first, static_cast<int>(parts - first));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        auto left = static_cast<size_t>(n);
        while (first < parts && left >= v[first].iov_len) {
            left -= v[first].iov_len;
            if (first >= mark) t[first - mark]->written += v[first].iov_len;
            ++first;
        }
        if (first < parts && left != 0) {
            if (first >= mark) t[first - mark]->written += left;
            v[first].iov_base = static_cast<char *>(v[first].iov_base) + left;
            v[first].iov_len -= left;
        }
    }
    if (first == parts) {
        *cut = false;
        return;
    }
    *cut = first < mark || t[first - mark]->written != 0;
    for (uint32_t i = 0; i < count; ++i)
        *lost += t[i]->length - t[i]->written;
}

// The writer's turn: builds the batch's texts in their order and writes
// them, switching to the next file of the set before a record that does not
// fit the bytes left (once per record: a record larger than a whole file
// goes to a fresh one).
void write_batch(WXRRA_cvt_t *cvt, WXRRA_ticket_t *batch) {
    WXRRA_GetLock(cvt->log_lock);
    uint32_t n = 0;
    for (WXRRA_ticket_t *t = batch; t != nullptr; t = t->next, ++n)
        build(cvt, t);
    uint64_t left = cvt->file_bytes_left;
    const uint64_t limit = cvt->size_limit;
    int fd = cvt->output_fd;
    bool standard = fd == STDOUT_FILENO && !cvt->output_owned;
    bool cut = cvt->output_cut;
    BSS1_ReleaseLock(&cvt->log_lock);

    uint64_t lost = 0;
    bool switched = false;
    WXRRA_ticket_t *run[WXRRA_RUN];
    uint32_t in_run = 0;
    for (WXRRA_ticket_t *t = batch; t != nullptr; t = t->next) {
        if (limit != 0 && left < t->size) {
            write_run(fd, standard, &cut, run, in_run, &lost);
            cvt->output_failed = cvt->output_failed || lost != 0;
            in_run = 0;
            WXRRA_GetLock(cvt->log_lock);
            cvt->output_cut = cut;
            WXRRA_SwitchLog(cvt, WXRRA_switch::wrap);
            switched = true;
            cut = cvt->output_cut;
            left = cvt->file_bytes_left;
            fd = cvt->output_fd;
            standard = fd == STDOUT_FILENO && !cvt->output_owned;
            BSS1_ReleaseLock(&cvt->log_lock);
        }
        left = left > t->size ? left - t->size : 0;
        if (in_run == WXRRA_RUN) {
            write_run(fd, standard, &cut, run, in_run, &lost);
            in_run = 0;
        }
        run[in_run++] = t;
    }
    write_run(fd, standard, &cut, run, in_run, &lost);
    // Removed files give their storage back in the turns that switch none,
    // or all at once when the output took less than it was given (a full
    // disk wants the room back).
    if (lost != 0) {
        cvt->output_failed = true;
        WXRRA_TrimDiscarded(cvt, WXRRA_trim::all);
    } else if (!switched)
        WXRRA_TrimDiscarded(cvt, WXRRA_trim::step);

    // The accounting is the writer's own: no lock.
    cvt->file_bytes_left = left;
    cvt->output_cut = cut;
    cvt->bytes_lost += lost;
    ++cvt->batches;
    cvt->batched += n;
}

// Gives the output up. A record that arrived meanwhile gets it: the newest
// is told to write the next batch (a ticket still on the arrivals cannot be
// done by anyone else). Otherwise, or when a configuration waits for the
// output (it would never find it free while records keep arriving), the
// output is freed; a record that arrives as it is freed is seen by the look
// after, and then it is passed on the same way.
void release(WXRRA_cvt_t *cvt) {
    std::atomic_ref writing(cvt->writing);
    std::atomic_ref head(cvt->arrivals);
    std::atomic_ref claims(cvt->claims);
    for (;;) {
        WXRRA_ticket_t *t = head.load(std::memory_order_acquire);
        if (t != nullptr && claims.load(std::memory_order_relaxed) == 0) {
            if (state_of(t).exchange(WXRRA_TICKET_LEAD, std::memory_order_acq_rel) ==
                WXRRA_TICKET_SLEEPING)
                state_of(t).notify_one();
            return;
        }
        writing.store(0, std::memory_order_seq_cst);
        // A waiting configuration takes the output; it passes the records on.
        if (claims.load(std::memory_order_seq_cst) != 0) return;
        if (head.load(std::memory_order_seq_cst) == nullptr) return;
        uint32_t free = 0;
        if (!writing.compare_exchange_strong(free, 1, std::memory_order_seq_cst)) return;
    }
}

// One turn of the writer: every record that arrived, and `own` (when not
// null) after them, the output passed on, and then the waiting callers
// woken, so that the next batch is written meanwhile.
void lead(WXRRA_cvt_t *cvt, WXRRA_ticket_t *own = nullptr) {
    WXRRA_ticket_t *batch = take_arrivals(cvt);
    if (own != nullptr) {
        own->next = nullptr;
        WXRRA_ticket_t **end = &batch;
        while (*end != nullptr)
            end = &(*end)->next;
        *end = own;
    }
    if (batch != nullptr) write_batch(cvt, batch);
    release(cvt);
    // (The writer's own record waits for no one.)
    while (batch != nullptr) {
        WXRRA_ticket_t *next = batch->next; // before the ticket can go
        if (batch != own) finish(batch);
        batch = next;
    }
}

// Waits until the record is done, writing the next batch if the output is
// passed to it.
void wait_for(WXRRA_cvt_t *cvt, WXRRA_ticket_t *me) {
    std::atomic_ref state = state_of(me);
    for (uint32_t i = 0; i < spin_rounds; ++i) {
        const uint32_t s = state.load(std::memory_order_acquire);
        if (s == WXRRA_TICKET_DONE) return;
        if (s == WXRRA_TICKET_LEAD) break;
        WXRRA_Pause();
    }
    for (;;) {
        uint32_t s = state.load(std::memory_order_acquire);
        if (s == WXRRA_TICKET_DONE) return;
        if (s == WXRRA_TICKET_LEAD) {
            // The output is this thread's; its own record is in the batch.
            state.store(WXRRA_TICKET_PENDING, std::memory_order_relaxed);
            lead(cvt);
            continue;
        }
        if (s == WXRRA_TICKET_PENDING &&
            !state.compare_exchange_strong(s, WXRRA_TICKET_SLEEPING, std::memory_order_acq_rel))
            continue;
        state.wait(WXRRA_TICKET_SLEEPING, std::memory_order_acquire);
    }
}

// What the log did not take goes to the record's store, if it has one.
uint32_t unwritten(WXRRA_rcb_t *block, const WXRRA_ticket_t &me) {
    WXRRA_scb_t *store = block->store;
    if (store == nullptr || me.written == me.length) return STC1_Success;
    WXRSS_LockGuard guard(store->lock);
    return store->function(store->argument, me.text + me.written, me.length - me.written,
                           block->entry, block->flags);
}

} // namespace

uint32_t RAS1_BeginFormat(RAS1_entry_t *entry, uint32_t line, int32_t flags,
                          BSS1_format_t **stream) {
    WXRRA_cvt_t *cvt = WXRRA_Resolve("wxrrabf", __LINE__);
    *stream = nullptr;
    const uint32_t entry_flags = std::atomic_ref(entry->flags).load(std::memory_order_relaxed);
    if (std::atomic_ref(cvt->suspend_count).load(std::memory_order_relaxed) != 0)
        return STC1_SystemError;

    // Without stores, a record needs nothing that the component lock guards
    // once its thread has a control block of its own.
    WXRRA_scb_t *store = nullptr;
    WXRRA_rcb_t *block = spare.block;
    spare.block = nullptr;
    if (block == nullptr ||
        std::atomic_ref(cvt->store_count).load(std::memory_order_relaxed) != 0) {
        WXRRA_LockGuard guard(cvt->lock);
        for (WXRSS_ring_t *l = cvt->stores.next; l != &cvt->stores; l = l->next) {
            auto *candidate = WXRSS_RingOwner<WXRRA_scb_t>(l);
            if (store_fits(candidate, entry_flags)) {
                store = candidate;
                break;
            }
        }
        if (store == nullptr) store = cvt->default_store;
        if (block == nullptr) block = take_free_block(cvt);
        // What a store is told: no default class and no filter.
        if (cvt->default_class == 0 && WXRSS_RingEmpty(&cvt->filters)) flags |= WXRRA_RECORD_UNSET;
    }
    const uint64_t clock = tick(cvt);
    const uint64_t second = clock >> 32;
    const auto sequence = static_cast<uint32_t>(clock);
    std::atomic_ref(cvt->records_begun).fetch_add(1, std::memory_order_relaxed);
    std::atomic_ref claimed(cvt->banner_claimed);
    const bool first = !claimed.load(std::memory_order_relaxed) &&
                       !claimed.exchange(true, std::memory_order_relaxed);
    // A record that cannot be begun leaves the banner to the next one.
    auto give_up = [&](uint32_t status) {
        if (first) claimed.store(false, std::memory_order_relaxed);
        return status;
    };

    if (block == nullptr) {
        block = static_cast<WXRRA_rcb_t *>(std::malloc(sizeof(WXRRA_rcb_t)));
        if (block == nullptr) return give_up(STC1_Shortage);
    }
    std::memset(block, 0, sizeof *block);
    block->header_length = format_header(block->header, second, sequence);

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
        keep_or_recycle(cvt, block);
        return STC1_Success;
    }
    // A record is on the file when its call returns: it is written by this
    // thread, or by the writer of the batch it arrived in, while it waits.
    WXRRA_ticket_t me{};
    me.block = block;
    me.segments = segments;
    me.count = count;
    if (try_claim(cvt)) {
        // The output is free: this record leads, after any that arrived.
        lead(cvt, &me);
    } else {
        push(cvt, &me);
        // The writer may have left meanwhile without seeing it.
        if (try_claim(cvt)) lead(cvt);
        wait_for(cvt, &me);
    }
    return unwritten(block, me);
}

void WXRRA_ClaimOutput(WXRRA_cvt_t *cvt) {
    if (try_claim(cvt)) return;
    // Said first, so that a writer frees the output instead of passing it on.
    std::atomic_ref claims(cvt->claims);
    claims.fetch_add(1, std::memory_order_seq_cst);
    for (uint32_t i = 0; !try_claim(cvt); ++i) {
        if (i < spin_rounds)
            WXRRA_Pause();
        else
            sched_yield();
    }
    claims.fetch_sub(1, std::memory_order_relaxed);
}

void WXRRA_ReleaseOutput(WXRRA_cvt_t *cvt) {
    release(cvt);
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

WXRRA_rcb_t *WXRRA_TakeSpareBlock() {
    WXRRA_rcb_t *block = spare.block;
    spare.block = nullptr;
    return block;
}
