// SPDX-License-Identifier: Apache-2.0
// The flight recorder's view of the log: the current output's descriptor,
// which the trace state publishes, and the last captured lines written with
// write(2) from signal context.
//
// The ring is read without the log lock. Its slots and links never change
// once the trace state is built, so a walk from the ring pointer always stays
// on the ring; a slot's length is read once and bounded by the slot's size,
// so a line that a writer is filling at that instant can only come out cut.
#include "ras/internal.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Writes all of `length` bytes unless the descriptor refuses them.
void write_all(int fd, const char *text, size_t length) {
    while (length != 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// The trace state, or null before it is built.
WXRRA_cvt_t *built_state() {
    return static_cast<WXRRA_cvt_t *>(
        std::atomic_ref(WXRRA_cvt_t_ptr_BSS1__P.resolved.state).load(std::memory_order_acquire));
}

} // namespace

int WXRRA_OutputDescriptor() {
    WXRRA_cvt_t *cvt = built_state();
    return cvt != nullptr ? std::atomic_ref(cvt->output_fd).load(std::memory_order_acquire) : -1;
}

uint32_t WXRRA_WriteCapture(int fd, uint32_t lines) {
    WXRRA_cvt_t *cvt = built_state();
    if (cvt == nullptr || fd < 0) return 0;
    WXRRA_capture_t *next = std::atomic_ref(cvt->capture).load(std::memory_order_acquire);
    const uint32_t slots = cvt->capture_slots;
    if (next == nullptr || slots < 2 || lines == 0) return 0;

    // `next` is the slot to be filled; the others, from the one after it
    // round, hold the lines oldest first. Skip all but the last `lines`.
    const uint32_t held = slots - 1;
    WXRRA_capture_t *slot = next->next;
    for (uint32_t skip = held > lines ? held - lines : 0; skip != 0; --skip)
        slot = slot->next;

    char buffer[1024];
    size_t used = 0;
    uint32_t written = 0;
    for (; slot != next; slot = slot->next) {
        uint64_t n = std::atomic_ref(slot->length).load(std::memory_order_relaxed);
        if (n == 0) continue;
        if (n > WXRRA_CAPTURE_TEXT) n = WXRRA_CAPTURE_TEXT;
        if (used + n + 1 > sizeof buffer) {
            write_all(fd, buffer, used);
            used = 0;
        }
        std::memcpy(buffer + used, slot->text, n);
        used += n;
        buffer[used++] = '\n';
        ++written;
    }
    write_all(fd, buffer, used);
    return written;
}
