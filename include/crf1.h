/* SPDX-License-Identifier: Apache-2.0 */
/*
 * crf1.h - management commands and consoles.
 *
 * Every component may offer a management command (bss1, ras1, res1, ...)
 * through which operators inspect and steer it while the program runs. A
 * component registers its command, the manager, either with one handler for
 * the whole command or with subcommands that each have a handler:
 *
 *     CRF1_Register(&manager, NULL, my_state, "mine", 0, "Manage my component", 0);
 *     CRF1_Subcommand(manager, show_handler, NULL, "show", 0, "Show the state", 0);
 *
 * A program runs command lines through a console, which queues the output of
 * the handlers until it is fetched:
 *
 *     uint32_t console;
 *     char text[512];
 *     uint64_t n;
 *     CRF1_New(&console, NULL);
 *     CRF1_Execute(console, "mine show", 9, NULL);
 *     while (CRF1_Fetch(console, text, sizeof text, &n) == CRF1_Success)
 *         fwrite(text, 1, n, stdout);
 *     CRF1_Delete(console);
 *
 * The first word of a line selects a command by unique prefix, letter case
 * ignored (b, bss and BSS1 all reach bss1); the next word selects a
 * subcommand by its full name; several subcommands run from one line when
 * each is written in parentheses: bss1 (getenv A) (getenv B). A line of only
 * "?" lists the commands. Errors are reported on the console in fixed words,
 * like any other output.
 *
 * CRF1_ServeConsole makes the commands reachable from outside the process: it
 * answers on a Unix-domain socket, on a thread the host gives it (the library
 * starts no threads of its own). `wxrctl SOCKET 'res1'` is its client.
 *
 * Managers and consoles are resources (res1.h): their handles are checked at
 * every use, and one that is deleted while in use goes when the last use
 * ends. The operations return the CRF1_ result codes below, from any thread.
 */
#ifndef CRF1_H
#define CRF1_H

#include "wxrdefs.h"
#include "bss1.h"
#include "lex1.h"

WXR_BEGIN_DECLS

/* Result codes of the CRF1 operations. CRF1_Execute also passes on the
   results of LEX1 (lex1.h) and of subcommand handlers. */
enum {
    CRF1_Success = 0,
    CRF1_BadConsole = 1,      /* invalid console handle */
    CRF1_BadManager = 2,      /* invalid manager handle */
    CRF1_NoStorage = 3,       /* no storage */
    CRF1_ResourceFailed = 4,  /* the console's or manager's resource could not be made */
    CRF1_NotReady = 5,        /* the registry could not be built */
    CRF1_Duplicate = 6,       /* the name is already registered (case ignored) */
    CRF1_ScannerFailed = 7,   /* no scanner for the line; the writer: no output storage */
    CRF1_NoFormat = 8,        /* no format stream for the console */
    CRF1_Ambiguous = 9,       /* the command word abbreviates several commands */
    CRF1_NotFound = 10,       /* the command word abbreviates no command */
    CRF1_NothingWaiting = 13, /* no output waiting */
    CRF1_NoOutputBlock = 14,  /* output counted as waiting but none queued */
    CRF1_HasHandler = 15,     /* the command has its own handler: no subcommands */
    CRF1_BadSocketPath = 16,  /* the socket's path is too long, or its directory not private */
    CRF1_SocketFailed = 17    /* the socket could not be made, bound or listened on */
};

/* What a handler is given besides its arguments. */
typedef struct CRF1_context {
    uint32_t size; /* sizeof(CRF1_context_t): 32 */
    uint32_t reserved;
    void *manager_context;    /* the context given to CRF1_Register */
    void *subcommand_context; /* the context given to CRF1_Subcommand; NULL for a command handler */
    uint32_t console;         /* the console the line runs on */
    uint32_t reserved2;
} CRF1_context_t;

/* A command or subcommand handler. `arguments` holds the rest of the line
   (the command word, and the subcommand word, removed), to be matched with
   LEX1_Parse; all output, error messages included, goes to `stream` with
   BSS1_PrintFormat. Returns a status; a subcommand's becomes CRF1_Execute's
   result. It runs without any lock of the registry, holding a use of its
   manager and console; it must not run lines on its own console. */
typedef uint32_t (*CRF1_handler_t)(LEX1_list_t *arguments, BSS1_format_t *stream,
                                   CRF1_context_t *context);

/* Registers the command `name` (`name_length` 0: up to its NUL) with its
   description (may be NULL; length 0: up to the NUL), shown by "?". With a
   `handler` the command takes no subcommands; without one, add them with
   CRF1_Subcommand. `context` is passed to every handler. With `manager` not
   NULL the manager's handle is stored there (it can then be unregistered);
   without, the command lives as long as the process. Returns 0,
   CRF1_NoStorage, CRF1_ResourceFailed, CRF1_NotReady or CRF1_Duplicate. */
WXR_API uint32_t CRF1_Register(uint32_t *manager, CRF1_handler_t handler, void *context,
                               const char *name, uint64_t name_length, const char *description,
                               uint64_t description_length);

/* Adds the subcommand `name` to a command registered without a handler. A
   subcommand without a description is not listed in the usage text but can
   be run. The usage text lists the newest first. Returns 0, CRF1_BadManager,
   CRF1_NoStorage, CRF1_Duplicate or CRF1_HasHandler. */
WXR_API uint32_t CRF1_Subcommand(uint32_t manager, CRF1_handler_t handler, void *context,
                                 const char *name, uint64_t name_length, const char *description,
                                 uint64_t description_length);

/* Removes a command; it goes when the last line running it ends. Returns 0
   or CRF1_BadManager. */
WXR_API uint32_t CRF1_Unregister(uint32_t manager);

/* Creates a console and stores its handle; `unused` is not used. Returns 0,
   CRF1_NoStorage, CRF1_ResourceFailed, CRF1_NotReady or CRF1_NoFormat. */
WXR_API uint32_t CRF1_New(uint32_t *console, void *unused);

/* Runs `length` bytes of `line` on the console, queueing all its output, and
   stores the number of bytes waiting in *waiting unless it is NULL. Lines on
   one console run one at a time. Returns 0 or the line's result:
   CRF1_BadConsole, CRF1_ScannerFailed, CRF1_Ambiguous, CRF1_NotFound, a LEX1
   result (an empty line: LEX1_EndOfInput), or the last subcommand's status. */
WXR_API uint32_t CRF1_Execute(uint32_t console, const char *line, uint64_t length,
                              uint64_t *waiting);

/* Moves up to `size` bytes of waiting output into `buffer`, oldest first,
   every line ended by a line feed, and stores their number in *count.
   Returns 0, CRF1_BadConsole, CRF1_NothingWaiting or CRF1_NoOutputBlock. */
WXR_API uint32_t CRF1_Fetch(uint32_t console, char *buffer, uint64_t size, uint64_t *count);

/* Deletes a console; it goes, with its unfetched output, when the last line
   running on it ends. Returns 0 or CRF1_BadConsole. */
WXR_API uint32_t CRF1_Delete(uint32_t console);

/* ---- a console reachable from outside the process ---------------------- */

/* Options of CRF1_ServeConsole; NULL gives the defaults and no stop. */
typedef struct CRF1_serve {
    uint32_t size;        /* sizeof(CRF1_serve_t); fields past it take their defaults */
    uint32_t max_clients; /* clients at once; 0: CRF1_SERVE_CLIENTS */
    uint32_t max_line;    /* longest line in bytes, line feed excluded; 0: CRF1_SERVE_LINE */
    int32_t stop;         /* a descriptor: readable or hung up ends the serving; -1: none */
} CRF1_serve_t;

#define CRF1_SERVE_CLIENTS 32u
#define CRF1_SERVE_LINE 4096u

/* Answers management commands on the Unix-domain socket `path` until the
   `stop` descriptor of `options` becomes readable (a byte written to a pipe,
   or its other end closed); then closes every client, removes the socket and
   returns 0. Runs on the calling thread, which it keeps.

   The socket's directory must be private to the process's user (mode 0700,
   not a symbolic link); a missing last directory is made so. The socket is
   made with mode 0600; a stale socket at the path is replaced, a live one is
   left alone (CRF1_SocketFailed). Only peers running as the process's
   effective user, or as root, are served; others are disconnected at once.

   Each client gets a console of its own. Every line it sends, ended by a line
   feed, runs on that console; the answer is the line's output followed by one
   NUL byte (output bytes that are NUL are left out). A line longer than
   max_line bytes is not run: its answer is "Command line longer than N
   bytes". A client beyond max_clients gets "Too many console clients" and is
   disconnected. A line not ended when its client goes is dropped.

   Returns 0, CRF1_NoStorage, CRF1_NotReady, CRF1_BadSocketPath or
   CRF1_SocketFailed. */
WXR_API uint32_t CRF1_ServeConsole(const char *path, const CRF1_serve_t *options);

WXR_END_DECLS

/* Layout of the records callers see. */
WXR_STATIC_ASSERT(offsetof(CRF1_context_t, size) == 0, "CRF1_context_t layout");
WXR_STATIC_ASSERT(offsetof(CRF1_context_t, manager_context) == 8, "CRF1_context_t layout");
WXR_STATIC_ASSERT(offsetof(CRF1_context_t, subcommand_context) == 16, "CRF1_context_t layout");
WXR_STATIC_ASSERT(offsetof(CRF1_context_t, console) == 24, "CRF1_context_t layout");
WXR_STATIC_ASSERT(sizeof(CRF1_context_t) == 32, "CRF1_context_t layout");
WXR_STATIC_ASSERT(offsetof(CRF1_serve_t, max_clients) == 4, "CRF1_serve_t layout");
WXR_STATIC_ASSERT(offsetof(CRF1_serve_t, max_line) == 8, "CRF1_serve_t layout");
WXR_STATIC_ASSERT(offsetof(CRF1_serve_t, stop) == 12, "CRF1_serve_t layout");
WXR_STATIC_ASSERT(sizeof(CRF1_serve_t) == 16, "CRF1_serve_t layout");

#endif /* CRF1_H */
