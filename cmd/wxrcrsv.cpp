// SPDX-License-Identifier: Apache-2.0
// CRF1_ServeConsole: management commands answered on a Unix-domain socket,
// from the host's own thread.
//
// One poll loop serves every client: nothing blocks on a client, so one that
// is slow, silent or gone disturbs no other. Each client has a console of its
// own, an input buffer of one line and an output buffer of one answer. While
// an answer is being sent the client's input is not read, which bounds both
// buffers and lets a client that does not read its answers stall only itself.
#include "cmd/registry.h"
#include "ras/trace.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

WXRCR_UNIT("wxrcrsv");

namespace {

constexpr uint32_t most_clients = 1024;
constexpr uint32_t longest_line = 1u << 20;
constexpr int listen_backlog = 64;
// How long accepting pauses when the process has no descriptor left for a
// new client (the listener would otherwise stay readable and spin the loop).
constexpr int accept_retry_ms = 100;
constexpr uint64_t fetch_piece = 4096;
// An output buffer larger than this is given back once its answer is sent.
constexpr uint64_t kept_output = 64 * 1024;

constexpr char too_many_clients[] = "Too many console clients\n";

struct client_t {
    int fd = -1; // -1: a free place
    uint32_t console = 0;
    char *input = nullptr; // one line and its line feed
    uint64_t held = 0;
    bool discarding = false; // the line being read is too long: skipped to its end
    bool closing = false;    // the client sent its last byte: close once answered
    char *output = nullptr;
    uint64_t output_size = 0; // bytes of the answers waiting, their NULs included
    uint64_t output_capacity = 0;
    uint64_t sent = 0;
};

struct server_t {
    int listener = -1;
    uint32_t max_clients = CRF1_SERVE_CLIENTS;
    uint32_t max_line = CRF1_SERVE_LINE;
    int stop = -1;
    client_t *clients = nullptr;
    pollfd *polls = nullptr;
    int32_t *owners = nullptr; // the client of each poll entry, or -1
    dev_t device = 0;          // the socket file we made, removed at the end
    ino_t inode = 0;
};

bool peer_allowed(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == geteuid() || peer.uid == 0;
}

// The socket's directory, made if it is missing, must be a directory of this
// user that nobody else may enter: only then can no other user reach or
// replace the socket.
uint32_t check_directory(const char *path) {
    char directory[sizeof(sockaddr_un::sun_path)];
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::strcpy(directory, ".");
    } else if (slash == path) {
        std::strcpy(directory, "/");
    } else {
        const size_t length = static_cast<size_t>(slash - path);
        std::memcpy(directory, path, length);
        directory[length] = '\0';
    }
    struct stat st {};
    if (lstat(directory, &st) != 0) {
        if (errno != ENOENT || mkdir(directory, 0700) != 0 || lstat(directory, &st) != 0)
            return CRF1_BadSocketPath;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return CRF1_BadSocketPath;
    return CRF1_Success;
}

// Removes a stale socket left at the path by a process that has gone; a
// socket that still answers, or anything that is not a socket, stays.
uint32_t clear_path(const sockaddr_un &address) {
    struct stat st {};
    if (lstat(address.sun_path, &st) != 0) return errno == ENOENT ? 0 : CRF1_BadSocketPath;
    if (!S_ISSOCK(st.st_mode)) return CRF1_BadSocketPath;
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return CRF1_SocketFailed;
    const int rc = connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int error = errno;
    close(probe);
    if (rc == 0 || error != ECONNREFUSED) return CRF1_SocketFailed;
    return unlink(address.sun_path) == 0 ? 0 : CRF1_SocketFailed;
}

uint32_t open_listener(server_t *s, const char *path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof address.sun_path || path[length - 1] == '/')
        return CRF1_BadSocketPath;
    std::memcpy(address.sun_path, path, length + 1);
    if (uint32_t rc = check_directory(path)) return rc;
    if (uint32_t rc = clear_path(address)) return rc;

    s->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s->listener < 0) return CRF1_SocketFailed;
    if (bind(s->listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return CRF1_SocketFailed;
    struct stat st {};
    if (chmod(path, 0600) != 0 || lstat(path, &st) != 0 ||
        listen(s->listener, listen_backlog) != 0) {
        unlink(path);
        return CRF1_SocketFailed;
    }
    s->device = st.st_dev;
    s->inode = st.st_ino;
    return CRF1_Success;
}

void close_client(client_t *c) {
    CRF1_Delete(c->console);
    close(c->fd);
    std::free(c->input);
    std::free(c->output);
    *c = client_t{};
}

// Room for `more` bytes and the answer's closing NUL.
bool reserve_output(client_t *c, uint64_t more) {
    const uint64_t need = c->output_size + more + 1;
    if (need <= c->output_capacity) return true;
    uint64_t capacity = c->output_capacity == 0 ? fetch_piece * 2 : c->output_capacity;
    while (capacity < need)
        capacity *= 2;
    auto *grown = static_cast<char *>(std::realloc(c->output, capacity));
    if (grown == nullptr) return false;
    c->output = grown;
    c->output_capacity = capacity;
    return true;
}

// Moves the console's output into the client's answer, its NUL bytes left
// out, and closes the answer with one NUL. Output that finds no room is
// fetched and dropped, so that the console is empty for the next line.
void collect_answer(client_t *c) {
    for (;;) {
        char scratch[256];
        const bool room = reserve_output(c, fetch_piece);
        char *into = room ? c->output + c->output_size : scratch;
        const uint64_t size = room ? fetch_piece : sizeof scratch;
        uint64_t got = 0;
        if (CRF1_Fetch(c->console, into, size, &got) != CRF1_Success) break;
        if (!room) continue;
        uint64_t kept = 0;
        for (uint64_t i = 0; i < got; ++i)
            if (into[i] != '\0') into[kept++] = into[i];
        c->output_size += kept;
    }
    if (c->output_capacity > c->output_size || reserve_output(c, 0))
        c->output[c->output_size++] = '\0';
}

void queue_text(client_t *c, const char *text) {
    const uint64_t length = std::strlen(text);
    if (!reserve_output(c, length)) return;
    std::memcpy(c->output + c->output_size, text, length);
    c->output_size += length;
    c->output[c->output_size++] = '\0';
}

// Sends what it can of the waiting answers; false when the client is gone.
bool send_output(client_t *c) {
    while (c->sent < c->output_size) {
        const ssize_t n =
            send(c->fd, c->output + c->sent, c->output_size - c->sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        c->sent += static_cast<uint64_t>(n);
    }
    c->output_size = 0;
    c->sent = 0;
    if (c->output_capacity > kept_output) {
        std::free(c->output);
        c->output = nullptr;
        c->output_capacity = 0;
    }
    return true;
}

// Runs the complete lines held, one answer at a time; false when the client
// is gone.
bool run_lines(server_t *s, client_t *c) {
    const uint64_t capacity = uint64_t{s->max_line} + 1;
    while (c->output_size == 0) {
        auto *end = static_cast<char *>(std::memchr(c->input, '\n', c->held));
        if (end == nullptr) {
            if (c->held == capacity) {
                c->discarding = true;
                c->held = 0;
            }
            return true;
        }
        const uint64_t length = static_cast<uint64_t>(end - c->input);
        if (c->discarding) {
            char text[64];
            std::snprintf(text, sizeof text, "Command line longer than %u bytes\n", s->max_line);
            c->discarding = false;
            queue_text(c, text);
        } else {
            CRF1_Execute(c->console, c->input, length, nullptr);
            collect_answer(c);
        }
        c->held -= length + 1;
        std::memmove(c->input, end + 1, c->held);
        if (!send_output(c)) return false;
    }
    return true;
}

void read_input(server_t *s, client_t *c) {
    const uint64_t capacity = uint64_t{s->max_line} + 1;
    for (;;) {
        const ssize_t n = recv(c->fd, c->input + c->held, capacity - c->held, MSG_DONTWAIT);
        if (n > 0) {
            c->held += static_cast<uint64_t>(n);
            if (!run_lines(s, c)) {
                close_client(c);
                return;
            }
            // Read again only once this answer is out and room is left.
            if (c->output_size != 0 || c->held == capacity) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // The end of the client's input: a line not ended is dropped.
        c->held = 0;
        c->closing = true;
        if (c->output_size == 0) close_client(c);
        return;
    }
}

void accept_clients(server_t *s, bool *paused) {
    for (;;) {
        const int fd = accept4(s->listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                *paused = true;
            return;
        }
        if (!peer_allowed(fd)) {
            close(fd);
            continue;
        }
        client_t *c = nullptr;
        for (uint32_t i = 0; i < s->max_clients && c == nullptr; ++i)
            if (s->clients[i].fd < 0) c = &s->clients[i];
        if (c == nullptr) {
            send(fd, too_many_clients, sizeof too_many_clients, MSG_NOSIGNAL | MSG_DONTWAIT);
            close(fd);
            continue;
        }
        c->input = static_cast<char *>(std::malloc(uint64_t{s->max_line} + 1));
        if (c->input == nullptr || CRF1_New(&c->console, nullptr) != CRF1_Success) {
            std::free(c->input);
            *c = client_t{};
            close(fd);
            continue;
        }
        c->fd = fd;
    }
}

uint32_t serve(server_t *s) {
    bool paused = false;
    for (;;) {
        nfds_t n = 0;
        if (s->stop >= 0) {
            s->polls[n] = {s->stop, POLLIN, 0};
            s->owners[n++] = -1;
        }
        const nfds_t listener = n;
        if (!paused) {
            s->polls[n] = {s->listener, POLLIN, 0};
            s->owners[n++] = -1;
        }
        for (uint32_t i = 0; i < s->max_clients; ++i) {
            client_t &c = s->clients[i];
            if (c.fd < 0) continue;
            short events = POLLIN;
            if (c.output_size != 0)
                events = POLLOUT;
            else if (c.closing)
                events = 0;
            s->polls[n] = {c.fd, events, 0};
            s->owners[n++] = static_cast<int32_t>(i);
        }
        const int ready = poll(s->polls, n, paused ? accept_retry_ms : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return CRF1_SocketFailed;
        }
        if (s->stop >= 0 && s->polls[0].revents != 0) return CRF1_Success;
        // Clients first, so that the places of those that left are free for
        // the new ones.
        for (nfds_t p = 0; p < n; ++p) {
            if (s->owners[p] < 0 || s->polls[p].revents == 0) continue;
            client_t *c = &s->clients[s->owners[p]];
            const short revents = s->polls[p].revents;
            if (revents & POLLOUT) {
                if (!send_output(c) || !run_lines(s, c)) {
                    close_client(c);
                    continue;
                }
                if (c->closing && c->output_size == 0) close_client(c);
            } else if (revents & POLLIN) {
                read_input(s, c);
            } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
                close_client(c);
            }
        }
        if (paused) {
            paused = false;
        } else if (s->polls[listener].revents & POLLIN) {
            accept_clients(s, &paused);
        }
    }
}

} // namespace

uint32_t CRF1_ServeConsole(const char *path, const CRF1_serve_t *options) {
    WXRRA_TRACE(trace, "CRF1_ServeConsole", RAS1_PUBLIC);
    WXRCR_cvt_t *cvt = WXRCR_Locate("wxrcrsv", __LINE__);
    if (!WXRCR_Ready(cvt)) return trace.exit(CRF1_NotReady);
    if (path == nullptr) return trace.exit(CRF1_BadSocketPath);

    server_t s;
    if (options != nullptr) {
        const uint32_t size = options->size;
        if (size >= offsetof(CRF1_serve_t, max_clients) + 4 && options->max_clients != 0)
            s.max_clients =
                options->max_clients < most_clients ? options->max_clients : most_clients;
        if (size >= offsetof(CRF1_serve_t, max_line) + 4 && options->max_line != 0)
            s.max_line = options->max_line < longest_line ? options->max_line : longest_line;
        if (size >= offsetof(CRF1_serve_t, stop) + 4) s.stop = options->stop;
    }
    s.clients = new (std::nothrow) client_t[s.max_clients];
    s.polls = static_cast<pollfd *>(std::calloc(s.max_clients + 2, sizeof(pollfd)));
    s.owners = static_cast<int32_t *>(std::calloc(s.max_clients + 2, sizeof(int32_t)));
    uint32_t result = CRF1_NoStorage;
    if (s.clients != nullptr && s.polls != nullptr && s.owners != nullptr) {
        result = open_listener(&s, path);
        if (result == CRF1_Success) result = serve(&s);
    }

    if (s.clients != nullptr)
        for (uint32_t i = 0; i < s.max_clients; ++i)
            if (s.clients[i].fd >= 0) close_client(&s.clients[i]);
    if (s.listener >= 0) {
        close(s.listener);
        // Only the socket made here: a server that replaced it keeps its own.
        struct stat st {};
        if (s.inode != 0 && lstat(path, &st) == 0 && st.st_dev == s.device && st.st_ino == s.inode)
            unlink(path);
    }
    delete[] s.clients;
    std::free(s.polls);
    std::free(s.owners);
    return trace.exit(result);
}
