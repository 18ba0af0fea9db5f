// SPDX-License-Identifier: Apache-2.0
// The log file set on disk: WXRRA_SwitchLog moves the output to the next
// file of the set, maintain_inventory keeps the inventory of the set's
// recent files and removes older ones, WXRRA_InFileSet tells the set's own
// names from others.
//
// Log files are made anew at each switch, never through a symbolic link,
// with mode 0640 (less the umask); the inventory is opened without following
// a link and refused unless it is a regular file. The inventory is rewritten in place under an
// advisory lock, so that two processes keeping one inventory do not drop each other's names. A name
// it lists is removed from the disk only when the current set could have made it and it is a
// regular file; other names are carried along.
#include "ras/internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr mode_t file_mode = 0640;
// O_NONBLOCK: a FIFO planted under a log file's name must not hang the open.
constexpr int open_flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// The inventory's lines, and how much of it is read.
constexpr size_t inventory_line = 1022;
constexpr size_t inventory_bound = 1 << 20;
// How long a switch waits for another process's hold on the inventory
// before it goes on without (tries, microseconds apart).
constexpr int lock_tries = 20;
constexpr useconds_t lock_pause = 50;

int open_regular(const char *name, int access) {
    int fd;
    do {
        fd = open(name, access | open_flags, file_mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Takes the storage of a removed file back a piece at a time: a file
// system frees a large file's blocks and pages where its last name and
// descriptor go, which for a file of some megabytes takes longer than a
// record may. The file is kept open, unnamed, and cut down by the writer
// after its writes (WXRRA_TrimDiscarded).
void keep_discarded(WXRRA_cvt_t *cvt, int fd, uint64_t size) {
    uint32_t slot = 0;
    while (slot < WXRRA_DISCARDED && cvt->discarded[slot] >= 0)
        ++slot;
    if (slot == WXRRA_DISCARDED) {
        // Full: the oldest goes at once.
        close(cvt->discarded[0]);
        --cvt->discarded_count;
        std::memmove(cvt->discarded, cvt->discarded + 1, (WXRRA_DISCARDED - 1) * sizeof(int32_t));
        std::memmove(cvt->discarded_size, cvt->discarded_size + 1,
                     (WXRRA_DISCARDED - 1) * sizeof(uint64_t));
        slot = WXRRA_DISCARDED - 1;
    }
    cvt->discarded[slot] = fd;
    cvt->discarded_size[slot] = size;
    ++cvt->discarded_count;
}

// Removes the regular file `name`. A file that has no other name is opened
// first, so that its storage goes back a piece at a time; one with other
// names (a link planted under a name of the set) keeps its content. False
// when something else is there, or the name stays.
bool discard(WXRRA_cvt_t *cvt, const char *name) {
    struct stat st;
    const int fd = open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        // Not to be opened (a link, or no permission): a regular file is
        // removed all the same, anything else stays.
        if (lstat(name, &st) != 0) return errno == ENOENT;
        if (!S_ISREG(st.st_mode)) return false;
        return unlink(name) == 0 || errno == ENOENT;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    const bool only_name = st.st_nlink == 1;
    if (unlink(name) != 0 && errno != ENOENT) {
        close(fd);
        return false;
    }
    // Only a file that lost its last name here may be cut; after a write
    // that did not go through (a full disk) its room is wanted at once.
    if (only_name && !cvt->output_failed && fstat(fd, &st) == 0 && st.st_nlink == 0 &&
        st.st_size > 0)
        keep_discarded(cvt, fd, static_cast<uint64_t>(st.st_size));
    else
        close(fd);
    return true;
}

// Makes `name` the next log file: a regular file left there is removed and
// a new one made in its place (anything else there is no file of the set,
// and the open fails). A new file, rather than the old one emptied: a
// planted link to another file cannot have that file emptied, and file
// systems that write an emptied file out when it is closed (ext4) do not
// make the next switch wait for that. Writes append, so that a file cut
// short by someone else (a copy-and-truncate rotation) gets no hole. -1 when
// it cannot be had.
int open_log_file(WXRRA_cvt_t *cvt, const char *name) {
    if (!discard(cvt, name)) return -1;
    int fd;
    do {
        fd = open(name, O_WRONLY | O_APPEND | O_EXCL | open_flags, file_mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Keep clear of the standard descriptors, which a host may have closed.
    if (fd <= STDERR_FILENO) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(fd);
        fd = moved;
    }
    return fd;
}

void publish(WXRRA_cvt_t *cvt, int fd) {
    std::atomic_ref(cvt->output_fd).store(fd, std::memory_order_release);
}

// Makes `fd` the output. Once the output is a file of the library's own,
// each new file is moved onto the same descriptor number, so a reader that
// loaded the number without a lock writes to the old file or the new one,
// never to a closed or reused descriptor.
void install_output(WXRRA_cvt_t *cvt, int fd) {
    if (!cvt->output_owned) {
        publish(cvt, fd);
        cvt->output_owned = true;
        return;
    }
    int rc;
    do {
        rc = dup3(fd, cvt->output_fd, O_CLOEXEC);
    } while (rc < 0 && (errno == EINTR || errno == EBUSY));
    if (rc >= 0) {
        close(fd);
        return;
    }
    const int old = cvt->output_fd;
    publish(cvt, fd);
    close(old);
}

// Writes the whole of `v`; a failure is given up (the message is not a
// record, and the file it closes is left behind).
void write_fully(int fd, struct iovec *v, int count) {
    while (count > 0) {
        const ssize_t n = writev(fd, v, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        auto left = static_cast<size_t>(n);
        while (count > 0 && left >= v->iov_len) {
            left -= v->iov_len;
            ++v;
            --count;
        }
        if (count > 0) {
            v->iov_base = static_cast<char *>(v->iov_base) + left;
            v->iov_len -= left;
        }
    }
}

void write_switch_message(WXRRA_cvt_t *cvt, const char *name) {
    const std::string_view format = cvt->switch_format;
    const size_t at = format.find("%s");
    // The message begins with line ends of its own: a line left open by a
    // failed write is closed by it.
    struct iovec v[3] = {
        {const_cast<char *>(format.data()), at},
        {const_cast<char *>(name), std::strlen(name)},
        {const_cast<char *>(format.data() + at + 2), format.size() - at - 2},
    };
    if (!cvt->output_owned) std::fflush(stdout);
    write_fully(cvt->output_fd, v, 3);
}

// A run stamp at the end of a prefix, "_<hex>_<digits>-": the part before
// it, or npos-sized nothing when there is none.
bool stamp_head(std::string_view prefix, std::string_view *head) {
    size_t i = prefix.size();
    if (i == 0 || prefix[--i] != '-') return false;
    const size_t digits_end = i;
    while (i > 0 && prefix[i - 1] >= '0' && prefix[i - 1] <= '9')
        --i;
    if (i == digits_end || i == 0 || prefix[--i] != '_') return false;
    const size_t hex_end = i;
    while (i > 0 && ((prefix[i - 1] >= '0' && prefix[i - 1] <= '9') ||
                     (prefix[i - 1] >= 'a' && prefix[i - 1] <= 'f')))
        --i;
    if (i == hex_end || i == 0 || prefix[--i] != '_') return false;
    *head = prefix.substr(0, i);
    return true;
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Holds the inventory against other processes for the rewrite, but never
// for long: a holder that does not let go is not waited for.
void hold_briefly(int fd) {
    for (int i = 0; i < lock_tries; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        usleep(lock_pause);
    }
}

// Reads at most inventory_bound bytes of the open inventory into a heap
// buffer. False when it cannot be read.
bool read_inventory(int fd, uint64_t size, char **text, size_t *length) {
    const size_t want = size < inventory_bound ? static_cast<size_t>(size) : inventory_bound;
    char *buffer = static_cast<char *>(std::malloc(want + 1));
    if (buffer == nullptr) return false;
    size_t got = 0;
    while (got < want) {
        const ssize_t n = pread(fd, buffer + got, want - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::free(buffer);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    *text = buffer;
    *length = got;
    return true;
}

// Whether `name` is a line of `listed`.
bool listed_in(std::string_view listed, std::string_view name) {
    size_t at = 0;
    while (at < listed.size()) {
        const size_t end = listed.find('\n', at);
        if (listed.substr(at, end - at) == name) return true;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return false;
}

// Removes a file that dropped out of the inventory; false when it must stay
// listed (not a regular file, or it could not be removed).
bool remove_old_file(WXRRA_cvt_t *cvt, std::string_view line) {
    char name[inventory_line + 1];
    std::memcpy(name, line.data(), line.size());
    name[line.size()] = '\0';
    return discard(cvt, name);
}

// Records `name` as the newest file in the inventory: the new name first,
// then the names read, each once, in their order. Of the names the current
// set could have made, the first maxfiles - 1 stay; the files of the others
// are removed. Names of anything else stay listed and count for nothing.
void maintain_inventory(WXRRA_cvt_t *cvt, const char *name) {
    if (cvt->inventory == nullptr) return;
    const int fd = open_regular(cvt->inventory, O_RDWR);
    if (fd < 0) return;
    hold_briefly(fd);

    struct stat st;
    char *old = nullptr;
    size_t old_length = 0;
    if (fstat(fd, &st) != 0 ||
        !read_inventory(fd, static_cast<uint64_t>(st.st_size), &old, &old_length)) {
        // Unreadable: left as it is.
        close(fd);
        return;
    }
    const std::string_view fresh = name;
    char *out = static_cast<char *>(std::malloc(fresh.size() + 1 + old_length + 1));
    if (out == nullptr) {
        std::free(old);
        close(fd);
        return;
    }
    size_t used = 0;
    auto append = [&](std::string_view line) {
        std::memcpy(out + used, line.data(), line.size());
        used += line.size();
        out[used++] = '\n';
    };
    append(fresh);

    uint32_t counted = 1;
    size_t at = 0;
    const std::string_view text(old, old_length);
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // A line without its line end, or too long to be a name, ends the
        // inventory.
        if (end == std::string_view::npos || end - at > inventory_line) break;
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || listed_in({out, used}, line)) continue;
        // Names of the set past maxfiles go (unless they cannot), others stay.
        const bool ours = WXRRA_InFileSet(cvt, line);
        const bool kept = !ours || counted < cvt->maxfiles || !remove_old_file(cvt, line);
        if (ours && counted < cvt->maxfiles) ++counted;
        if (kept) append(line);
    }

    // Room first, so that a full disk leaves the old inventory whole.
    const auto length = static_cast<off_t>(used);
    const int room = length > st.st_size ? posix_fallocate(fd, 0, length) : 0;
    if (room != ENOSPC && room != EFBIG) {
        size_t written = 0;
        while (written < used) {
            const ssize_t n =
                pwrite(fd, out + written, used - written, static_cast<off_t>(written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
        if (written == used && ftruncate(fd, length) != 0) {
            // Longer than its names: the rest is read as more names next time.
        }
    }
    std::free(out);
    std::free(old);
    close(fd);
}

} // namespace

bool WXRRA_InFileSet(WXRRA_cvt_t *cvt, std::string_view name) {
    for (uint32_t i = 0; i < cvt->name_count; ++i)
        if (cvt->log_names[i] != nullptr && name == cvt->log_names[i]) return true;
    if (cvt->pattern == nullptr) return false;
    const WXRRA_name_parts_t p = WXRRA_SplitFilename(cvt->pattern);
    const WXRRA_name_parts_t c = WXRRA_SplitFilename(name);
    if (c.part[WXRRA_DIRECTORY] != p.part[WXRRA_DIRECTORY] ||
        c.part[WXRRA_EXTENSION] != p.part[WXRRA_EXTENSION] || !all_digits(c.part[WXRRA_STEM]))
        return false;
    if (c.part[WXRRA_PREFIX] == p.part[WXRRA_PREFIX]) return true;
    std::string_view pattern_head;
    std::string_view name_head;
    return stamp_head(p.part[WXRRA_PREFIX], &pattern_head) &&
           stamp_head(c.part[WXRRA_PREFIX], &name_head) && pattern_head == name_head;
}

uint32_t WXRRA_SwitchLog(WXRRA_cvt_t *cvt, WXRRA_switch how) {
    const uint32_t n = cvt->name_count;
    if (n == 0) return STC1_Success;
    auto next = static_cast<uint16_t>((cvt->current_name + 1u) % n);
    // The first preserve files are written once and never reused.
    if (how == WXRRA_switch::wrap && cvt->preserve != 0 && next == 0)
        next = static_cast<uint16_t>(cvt->preserve);
    cvt->file_bytes_left = cvt->reset_value;

    const char *name = cvt->log_names[next];
    const int fd = open_log_file(cvt, name);
    if (fd >= 0) {
        const bool same = cvt->output_name != nullptr && std::strcmp(cvt->output_name, name) == 0;
        if (!same && std::atomic_ref(cvt->records_begun).load(std::memory_order_relaxed) != 0)
            write_switch_message(cvt, name);
        install_output(cvt, fd);
        cvt->output_cut = false;
        cvt->output_failed = false;
        char *copy = strdup(name);
        std::free(cvt->output_name);
        cvt->output_name = copy;
    }
    // A file that did not open leaves the output where it was; the set and
    // its inventory move on all the same.
    maintain_inventory(cvt, name);
    cvt->current_name = next;
    return STC1_Success;
}

void WXRRA_TrimDiscarded(WXRRA_cvt_t *cvt, WXRRA_trim how) {
    if (cvt->discarded_count == 0) return;
    for (uint32_t i = 0; i < WXRRA_DISCARDED; ++i) {
        if (cvt->discarded[i] < 0) continue;
        if (how == WXRRA_trim::all) {
            close(cvt->discarded[i]);
            cvt->discarded[i] = -1;
            --cvt->discarded_count;
            continue;
        }
        uint64_t &size = cvt->discarded_size[i];
        size = size > WXRRA_TRIM_STEP ? size - WXRRA_TRIM_STEP : 0;
        if (size == 0 || ftruncate(cvt->discarded[i], static_cast<off_t>(size)) != 0) {
            close(cvt->discarded[i]);
            cvt->discarded[i] = -1;
            --cvt->discarded_count;
        }
        return; // one step for each turn of the writer
    }
}
