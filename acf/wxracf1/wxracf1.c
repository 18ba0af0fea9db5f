/* SPDX-License-Identifier: Apache-2.0 */
/*
 * wxracf1 - a checking program for ACF1_Login, for tests and sample agents.
 *
 *   wxracf1             reads one line "name password" from standard input
 *                       and exits 0 when the users file has a line
 *                       "name:hash" whose crypt(3) hash the password gives;
 *                       1 when it does not, 2 when it cannot tell (no file,
 *                       no line)
 *   wxracf1 --hash NAME reads a password line from standard input and
 *                       prints "NAME:hash" for the users file
 *
 * The users file is named by WXR_ACF1_USERS. The program never reads the
 * system's password database. The name ends at the first blank of the line;
 * the password is the rest of the line, blanks included.
 */
#define _GNU_SOURCE
#include <crypt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { ACCEPT = 0, REFUSE = 1, TROUBLE = 2 };

#define LINE_SIZE 4096

/* One line from standard input without its line feed, read byte by byte so
   that nothing after it is consumed; -1 when none or too long. */
static long read_line(char *line, size_t size) {
    size_t n = 0;
    for (;;) {
        char c;
        const ssize_t r = read(0, &c, 1);
        if (r <= 0) return n > 0 ? (long)n : -1;
        if (c == '\n') break;
        if (n + 1 >= size) return -1;
        line[n++] = c;
    }
    line[n] = '\0';
    return (long)n;
}

/* Equal texts, compared in time that does not depend on where they differ. */
static int same(const char *a, const char *b) {
    const size_t n = strlen(a);
    if (n != strlen(b)) return 0;
    unsigned char d = 0;
    for (size_t i = 0; i < n; ++i)
        d |= (unsigned char)(a[i] ^ b[i]);
    return d == 0;
}

static int check(void) {
    char line[LINE_SIZE];
    int result = TROUBLE;
    const char *file_name = getenv("WXR_ACF1_USERS");
    FILE *users = file_name != NULL ? fopen(file_name, "r") : NULL;
    if (read_line(line, sizeof line) < 0 || users == NULL) goto done;
    char *blank = strchr(line, ' ');
    if (blank == NULL) goto done;
    *blank = '\0';
    const char *name = line;
    const char *password = blank + 1;
    const size_t name_length = strlen(name);

    result = REFUSE;
    char entry[LINE_SIZE];
    while (fgets(entry, sizeof entry, users) != NULL) {
        entry[strcspn(entry, "\r\n")] = '\0';
        if (strncmp(entry, name, name_length) != 0 || entry[name_length] != ':') continue;
        const char *hash = entry + name_length + 1;
        struct crypt_data data;
        memset(&data, 0, sizeof data);
        const char *computed = crypt_r(password, hash, &data);
        if (computed != NULL && computed[0] != '*' && same(computed, hash)) result = ACCEPT;
        explicit_bzero(&data, sizeof data);
        break;
    }
done:
    explicit_bzero(line, sizeof line);
    if (users != NULL) fclose(users);
    return result;
}

static int hash(const char *name) {
    char line[LINE_SIZE];
    if (read_line(line, sizeof line) < 0) return TROUBLE;
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    struct crypt_data data;
    memset(&data, 0, sizeof data);
    const char *computed = NULL;
    if (crypt_gensalt_rn(NULL, 0, NULL, 0, salt, sizeof salt) != NULL)
        computed = crypt_r(line, salt, &data);
    explicit_bzero(line, sizeof line);
    if (computed == NULL || computed[0] == '*') return TROUBLE;
    printf("%s:%s\n", name, computed);
    explicit_bzero(&data, sizeof data);
    return ACCEPT;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "--hash") == 0) return hash(argv[2]);
    if (argc > 1) {
        fprintf(stderr, "usage: wxracf1 [--hash NAME]\n");
        return TROUBLE;
    }
    return check();
}
