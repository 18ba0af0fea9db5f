// SPDX-License-Identifier: Apache-2.0
// Parameter files: PRM1_OpenFile, PRM1_ReadFile and PRM1_CloseFile.
//
// A read appends physical lines to the handle's buffer until they make one
// logical line. The stream is consumed only as far as bytes have been stored,
// so a read that stops for want of memory leaves the rest of the line in the
// stream for the next read. The buffer doubles as it fills, so a line of n
// bytes costs O(n) however long it is.
#include "prm1.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char stdin_name[] = "<stdin>";
constexpr uint64_t first_buffer_size = 256;

constexpr bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Makes room in the buffer for `more` bytes after `used` and a terminator,
// doubling its size as often as needed.
bool reserve(PRM1_handle_t *h, uint64_t used, uint64_t more) {
    if (h->buffer_size - used > more) return true;
    if (more >= SIZE_MAX - used) return false;
    const uint64_t needed = used + more + 1;
    uint64_t size = h->buffer_size < first_buffer_size ? first_buffer_size : h->buffer_size;
    while (size < needed)
        size = size > SIZE_MAX / 2 ? needed : size * 2;
    void *grown = std::realloc(h->buffer, size);
    if (grown == nullptr) return false;
    h->buffer = static_cast<char *>(grown);
    h->buffer_size = size;
    return true;
}

enum class ending { line_end, end_of_file, read_error, no_memory };

// The bytes that the stream has read ahead and not yet handed out. Taking
// them straight from stdio's buffer, as getc_unlocked does one at a time,
// lets a line end be found with memchr and the line copied in one piece;
// consuming only what was copied keeps the stream exactly where getc would
// have left it. With other C libraries the window is always empty and every
// byte comes through getc_unlocked.
struct window {
    const char *bytes;
    size_t size;
};
#if defined(__GLIBC__)
window buffered(FILE *f) {
    return {f->_IO_read_ptr, static_cast<size_t>(f->_IO_read_end - f->_IO_read_ptr)};
}
void consume(FILE *f, size_t n) {
    f->_IO_read_ptr += n;
}
#else
window buffered(FILE *) {
    return {nullptr, 0};
}
void consume(FILE *, size_t) {}
#endif

// Appends the rest of the current physical line, its line end included, to
// the buffer at `used`. The stream is locked by the caller.
ending append_physical_line(PRM1_handle_t *h, uint64_t &used) {
    FILE *f = h->stream;
    for (;;) {
        const window w = buffered(f);
        if (w.size > 0) {
            const void *end = std::memchr(w.bytes, '\n', w.size);
            const size_t n =
                end == nullptr ? w.size
                               : static_cast<size_t>(static_cast<const char *>(end) - w.bytes) + 1;
            if (!reserve(h, used, n)) return ending::no_memory;
            std::memcpy(h->buffer + used, w.bytes, n);
            used += n;
            consume(f, n);
            if (end != nullptr) return ending::line_end;
            continue;
        }
        // An empty window: stdio refills its buffer with this byte.
        if (!reserve(h, used, 1)) return ending::no_memory;
        const int c = getc_unlocked(f);
        if (c == EOF) return std::ferror(f) ? ending::read_error : ending::end_of_file;
        h->buffer[used++] = static_cast<char>(c);
        if (c == '\n') return ending::line_end;
    }
}

bool all_space(const char *text, uint64_t length) {
    for (uint64_t i = 0; i < length; ++i)
        if (!is_space(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

} // namespace

uint32_t PRM1_OpenFile(PRM1_handle_t **handle, const char *name) {
    if (handle == nullptr) return PRM1_BadArgument;
    *handle = nullptr;
    const size_t name_size = name == nullptr ? 0 : std::strlen(name) + 1;
    auto *h = static_cast<PRM1_handle_t *>(std::malloc(sizeof(PRM1_handle_t) + name_size));
    if (h == nullptr) return PRM1_NoMemory;
    *h = PRM1_handle_t{};
    if (name == nullptr) {
        h->name = stdin_name;
        h->stream = stdin;
    } else {
        char *copy = reinterpret_cast<char *>(h + 1);
        std::memcpy(copy, name, name_size);
        h->name = copy;
        // Close-on-exec: a host that starts programs must not hand them its
        // parameter files.
        h->stream = std::fopen(name, "re");
        if (h->stream == nullptr) {
            const int error = errno;
            std::free(h);
            errno = error;
            return error == ENOMEM ? PRM1_NoMemory : PRM1_CannotOpen;
        }
        // A directory opens for reading but yields no text.
        struct stat info;
        if (fstat(fileno(h->stream), &info) == 0 && S_ISDIR(info.st_mode)) {
            std::fclose(h->stream);
            std::free(h);
            errno = EISDIR;
            return PRM1_CannotOpen;
        }
    }
    *handle = h;
    return PRM1_Success;
}

uint32_t PRM1_ReadFile(PRM1_handle_t *handle, char **text, uint64_t *length, uint64_t *line) {
    if (text != nullptr) *text = handle == nullptr ? nullptr : handle->buffer;
    if (length != nullptr) *length = 0;
    if (line != nullptr) *line = 0;
    if (handle == nullptr || text == nullptr || length == nullptr) return PRM1_BadArgument;

    PRM1_handle_t *h = handle;
    uint64_t used = 0;   // bytes of the logical line in the buffer
    uint64_t number = 0; // physical line the logical line starts at, once known
    uint32_t result;
    // A file's stream belongs to its handle alone; standard input may be
    // read by others too, so a read holds its lock throughout.
    const bool shared = h->name == stdin_name;
    if (shared) flockfile(h->stream);
    for (;;) {
        const uint64_t start = used;
        const ending e = append_physical_line(h, used);
        if (e == ending::line_end) {
            ++h->line_count;
            --used;
            while (used > 0 && is_space(static_cast<unsigned char>(h->buffer[used - 1])))
                --used;
            if (used > 0 && number == 0) number = h->line_count;
            uint64_t backslashes = 0;
            while (backslashes < used && h->buffer[used - 1 - backslashes] == '\\')
                ++backslashes;
            if (backslashes % 2 == 1) {
                --used;
                continue;
            }
            if (used > 0) {
                result = PRM1_Success;
                break;
            }
            // A blank line, or one whose text was only a continuation: the
            // line that follows starts where its own text does.
            number = 0;
            continue;
        }
        if (e == ending::end_of_file) {
            // A last line without a line end stays as it is, unless blank.
            if (used > start) ++h->line_count;
            if (all_space(h->buffer, used)) {
                used = 0;
                number = 0;
                result = PRM1_EndOfFile;
            } else {
                if (number == 0) number = h->line_count;
                result = PRM1_Success;
            }
            break;
        }
        // Stopped within a physical line: it is counted when its end is read.
        if (used > 0 && number == 0) number = h->line_count + 1;
        result = e == ending::no_memory ? PRM1_NoMemory : PRM1_ReadError;
        break;
    }
    if (shared) funlockfile(h->stream);

    if (h->buffer != nullptr) h->buffer[used] = '\0';
    *text = h->buffer;
    *length = used;
    if (line != nullptr) *line = number;
    return result;
}

uint32_t PRM1_CloseFile(PRM1_handle_t *handle) {
    if (handle == nullptr) return PRM1_NullHandle;
    if (handle->name != stdin_name) std::fclose(handle->stream);
    std::free(handle->buffer);
    std::free(handle);
    return PRM1_Success;
}
