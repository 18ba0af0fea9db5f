/* SPDX-License-Identifier: Apache-2.0 */
/*
 * acf1.h - login, test and logout.
 *
 * ACF1_Login checks a user name and a password by running an external
 * checking program, and represents a login that passed as a resource handle
 * (res1.h) until ACF1_Logout ends it. The library keeps no user database.
 *
 *     ACF1_item_t items[] = {{ACF1_USER, name, ACF1_TERMINATED},
 *                            {ACF1_PASSWORD, password, ACF1_TERMINATED}};
 *     uint32_t login;
 *     if (ACF1_Login(&login, 2, items) == ACF1_Accepted) {
 *         ...
 *         ACF1_Logout(login);
 *     }
 *
 * The checking program is started once per attempt, directly (no shell), with
 * standard output and error on /dev/null and no descriptor of the host but
 * its standard input, from which it reads one line: the user name, one blank,
 * the password, a line feed. It accepts with exit code 0; any other end, or
 * no end within the time limit (it is then killed), refuses. The password is
 * never on a command line, and every copy the library makes of it is cleared
 * before it is freed.
 *
 * Which program runs is settled once per process, when the component first
 * starts, from the environment (bss1.h):
 *   WXR_ACF1_PROGRAM  the program (default "wxracf1"); an absolute path is
 *                     used as it is, any other name is looked for in
 *   WXR_ACF1_PATH     its directory; by default the running executable's
 *                     own (from the platform, never the current directory).
 *   WXR_ACF1_TIMEOUT  seconds one check may take, 1 to 3600 (default 30).
 * With no directory known, every login is refused (ACF1_Refused). Changing
 * these variables later, with BSS1_SetEnv or the console's `bss1 setenv`,
 * changes nothing. Still: whoever can run management commands in a process
 * (a console, CRF1_ServeConsole) is as powerful as code in that process, and
 * must be trusted as such.
 *
 * The host must let the library wait for its own child: with SIGCHLD ignored
 * the child's status is lost and the login is refused. All calls may be made
 * from any thread; attempts in several threads run their own programs.
 */
#ifndef ACF1_H
#define ACF1_H

#include "wxrdefs.h"

WXR_BEGIN_DECLS

/* Kinds of login items. */
enum {
    ACF1_USER = 0,     /* the user name */
    ACF1_PASSWORD = 1, /* the password */
    ACF1_THIRD = 2     /* a third credential: not supported */
};

/* The length of an item whose text is terminated and measured. */
#define ACF1_TERMINATED 0xFFFFFFFFu

/* One login item. The text is read during the call only. */
typedef struct ACF1_item {
    int32_t kind;     /* ACF1_USER, ACF1_PASSWORD or ACF1_THIRD */
    const char *text; /* the item's bytes */
    uint32_t length;  /* their number, or ACF1_TERMINATED */
} ACF1_item_t;

/* Results of ACF1_Login (and ACF1_Logout). */
enum {
    ACF1_Accepted = 0,      /* the login passed; the handle is stored if asked for */
    ACF1_NoMemory = 1,      /* no memory for a copy of an item or for the login record */
    ACF1_Refused = 2,       /* the checking program refused, could not be started or run,
                               did not take the whole line, or took too long */
    ACF1_NotThere = 5,      /* ACF1_Logout: not a live login handle */
    ACF1_NoResource = 6,    /* the login's resource could not be created */
    ACF1_BadKind = 7,       /* an item's kind is negative or 3 or more */
    ACF1_Duplicate = 8,     /* two non-empty items of one kind */
    ACF1_Missing = 9,       /* no non-empty user name, or no non-empty password */
    ACF1_BadCharacter = 10, /* a user name with a blank or control character, or a
                               password with a line end or NUL: refused before
                               anything runs */
    ACF1_Unsupported = 12   /* an item of kind ACF1_THIRD was given */
};

/* Checks the `count` items at `items` (empty items are skipped). On
   ACF1_Accepted with `handle` not NULL, stores the login's handle, which
   lives until ACF1_Logout; with `handle` NULL no login is kept. Returns one
   of the results above; the program runs only when the items are valid. */
WXR_API uint32_t ACF1_Login(uint32_t *handle, uint64_t count, const ACF1_item_t *items);

/* Returns 0 and does nothing else. */
WXR_API uint32_t ACF1_Test(void);

/* Ends a login. 0, or ACF1_NotThere for a handle that is not a live login
   (also the second time). */
WXR_API uint32_t ACF1_Logout(uint32_t handle);

WXR_END_DECLS

WXR_STATIC_ASSERT(offsetof(ACF1_item_t, kind) == 0, "ACF1_item_t layout");
WXR_STATIC_ASSERT(offsetof(ACF1_item_t, text) == sizeof(void *), "ACF1_item_t layout");
WXR_STATIC_ASSERT(offsetof(ACF1_item_t, length) == 2 * sizeof(void *), "ACF1_item_t layout");

#endif /* ACF1_H */
