// SPDX-License-Identifier: Apache-2.0
// A console's output queue: the segment writer that fills it and CRF1_Fetch,
// which drains it.
#include "cmd/registry.h"
#include "ras/trace.h"
#include "runtime/internal.h"

#include "res1.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Output travels through two lists under console_lock: WXRCR_WriteFormat appends lines to the
// blocks of write_ring, and CRF1_Fetch empties the blocks of fetch_chain, taking over the whole
// ring when that chain runs out. The writer never touches a block the fetcher has taken, and
// `waiting` counts the bytes in both lists.
WXRCR_UNIT("wxrcrf1");

namespace {

constexpr uint64_t header_size = sizeof(WXRCR_output_t);
constexpr uint64_t block_granule = 1024;

// Appends `length` bytes and a line feed. False when no block could be had
// for them (they are dropped). console_lock held.
bool append_line(WXRCR_ccb_t *c, const uint8_t *data, uint64_t length) {
    const uint64_t need = length + 1;
    WXRCR_output_t *block = c->write_ring;
    // A block is left once the line would fill it exactly or overflow it. A 127-byte line needs
    // 128 bytes, so a 1024-byte block with 992 for data takes seven (896 used), and the eighth
    // opens a new block.
    if (block == nullptr || need >= block->capacity - block->used) {
        const uint64_t size =
            (need + header_size + block_granule - 1) / block_granule * block_granule;
        auto *fresh = static_cast<WXRCR_output_t *>(std::malloc(size));
        if (fresh == nullptr) return false;
        fresh->used = 0;
        fresh->capacity = size - header_size;
        fresh->data = reinterpret_cast<char *>(fresh + 1);
        if (block == nullptr) {
            fresh->next = fresh;
        } else {
            // The new block takes over the link to the oldest one, so write_ring->next stays the
            // start of the output.
            fresh->next = block->next;
            block->next = fresh;
        }
        c->write_ring = block = fresh;
    }
    char *end = block->data + block->used;
    if (length != 0) std::memcpy(end, data, length);
    end[length] = '\n';
    block->used += need;
    c->waiting += need;
    return true;
}

} // namespace

uint32_t WXRCR_WriteFormat(void *console, uint8_t *segments, uint64_t count) {
    auto *c = static_cast<WXRCR_ccb_t *>(console);
    if (segments == nullptr) return 0;
    uint32_t result = 0;
    WXRSS_LockGuard guard(c->console_lock);
    const uint8_t *segment = segments;
    for (uint64_t i = 0; i < count; ++i) {
        // The low seven bits of a segment's first byte give its text length: 0x83 followed by
        // "abc" queues "abc" and a line feed, 4 bytes, and the next segment starts 4 bytes on.
        const uint64_t length = *segment & 0x7F;
        // A dropped line does not stop the later ones; the result only records the loss.
        if (!append_line(c, segment + 1, length)) result = CRF1_ScannerFailed;
        segment += length + 1;
    }
    return result;
}

uint32_t CRF1_Fetch(uint32_t console, char *buffer, uint64_t size, uint64_t *count) {
    WXRRA_TRACE(trace, "CRF1_Fetch", RAS1_PUBLIC);
    WXRCR_cvt_t *cvt = WXRCR_Locate("wxrcrf1", __LINE__);
    void *object = nullptr;
    if (!WXRCR_Ready(cvt) || RES1_Use(console, cvt->console_type, &object) != STC1_Success)
        return trace.exit(CRF1_BadConsole);
    auto *c = static_cast<WXRCR_ccb_t *>(object);
    // Without a buffer nothing is copied, but the result still tells whether output is waiting.
    if (buffer == nullptr) size = 0;
    uint64_t copied = 0;
    uint32_t result = CRF1_Success;
    {
        WXRSS_LockGuard guard(c->console_lock);
        if (c->waiting == 0) result = CRF1_NothingWaiting;
        while (result == CRF1_Success && copied < size && c->waiting != 0) {
            // The ring is newer than the chain, so it is taken only when the chain is empty; this
            // keeps the lines in order.
            if (c->fetch_chain == nullptr && c->write_ring != nullptr) {
                // The ring opens after its last block; new output starts a new one.
                WXRCR_output_t *last = c->write_ring;
                c->fetch_chain = last->next;
                last->next = nullptr;
                c->write_ring = nullptr;
            }
            WXRCR_output_t *block = c->fetch_chain;
            if (block == nullptr) {
                result = CRF1_NoOutputBlock;
                break;
            }
            // With room for 10 bytes and blocks holding 4 and 20, the first pass copies 4 and
            // frees that block, the second copies 6 and leaves 14 for the next call.
            const uint64_t n = std::min(size - copied, block->used);
            std::memcpy(buffer + copied, block->data, n);
            block->data += n;
            block->used -= n;
            c->waiting -= n;
            copied += n;
            if (block->used == 0) {
                c->fetch_chain = block->next;
                std::free(block);
            }
        }
    }
    if (count != nullptr) *count = copied;
    // The lock is released by now: giving back the last use may run the destructor, which destroys
    // console_lock and frees the console.
    RES1_Drop(console);
    return trace.exit(result);
}
