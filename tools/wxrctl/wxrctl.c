/* SPDX-License-Identifier: Apache-2.0 */
/*
 * wxrctl - runs management commands on a program's console socket.
 *
 *     wxrctl SOCKET COMMAND...   runs one command line and prints its answer
 *     wxrctl SOCKET              reads command lines from standard input,
 *                                with a prompt when it is a terminal
 *
 * The words of COMMAND are joined by blanks into one line. The program
 * serves its console with CRF1_ServeConsole: each line sent, ended by a line
 * feed, is answered by its output and one NUL byte. The exit status is 0
 * when every line was answered, 1 when the connection failed or was lost,
 * 2 for a wrong use.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static const char *program = "wxrctl";

static int connect_to(const char *path) {
    struct sockaddr_un address;
    const size_t length = strlen(path);
    int fd;
    if (length >= sizeof address.sun_path) {
        fprintf(stderr, "%s: %s: socket path too long\n", program, path);
        return -1;
    }
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path, length + 1);
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (const struct sockaddr *)&address, sizeof address) != 0) {
        fprintf(stderr, "%s: cannot connect to %s: %s\n", program, path, strerror(errno));
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

static int send_all(int fd, const char *data, size_t length) {
    while (length > 0) {
        ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        data += n;
        length -= (size_t)n;
    }
    return 0;
}

/* Sends one line and copies its answer to standard output. */
static int run_line(int fd, const char *line, size_t length) {
    char buffer[4096];
    if (send_all(fd, line, length) != 0 || send_all(fd, "\n", 1) != 0) {
        fprintf(stderr, "%s: connection lost: %s\n", program, strerror(errno));
        return -1;
    }
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        char *end;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fprintf(stderr, "%s: connection closed before the answer ended\n", program);
            return -1;
        }
        end = memchr(buffer, '\0', (size_t)n);
        fwrite(buffer, 1, end != NULL ? (size_t)(end - buffer) : (size_t)n, stdout);
        if (end != NULL) break;
    }
    fflush(stdout);
    return 0;
}

static int interactive(int fd) {
    const int prompt = isatty(STDIN_FILENO);
    char *line = NULL;
    size_t capacity = 0;
    int status = 0;
    for (;;) {
        ssize_t n;
        if (prompt) {
            fputs("wxr> ", stdout);
            fflush(stdout);
        }
        n = getline(&line, &capacity, stdin);
        if (n < 0) break;
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        if (n == 0) continue;
        if (run_line(fd, line, (size_t)n) != 0) {
            status = 1;
            break;
        }
    }
    if (prompt && status == 0) fputc('\n', stdout);
    free(line);
    return status;
}

int main(int argc, char **argv) {
    int fd;
    int status;
    if (argc < 2 || argv[1][0] == '\0') {
        fprintf(stderr, "usage: %s SOCKET [COMMAND...]\n", program);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    fd = connect_to(argv[1]);
    if (fd < 0) return 1;
    if (argc == 2) {
        status = interactive(fd);
    } else {
        size_t length = 0;
        size_t used = 0;
        char *line;
        int i;
        for (i = 2; i < argc; ++i)
            length += strlen(argv[i]) + 1;
        line = malloc(length);
        if (line == NULL) {
            fprintf(stderr, "%s: out of memory\n", program);
            close(fd);
            return 1;
        }
        /* The words joined by single blanks. */
        for (i = 2; i < argc; ++i) {
            const size_t n = strlen(argv[i]);
            if (i > 2) line[used++] = ' ';
            memcpy(line + used, argv[i], n);
            used += n;
        }
        status = run_line(fd, line, used) != 0 ? 1 : 0;
        free(line);
    }
    close(fd);
    return status;
}
