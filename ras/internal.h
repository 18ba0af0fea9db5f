// SPDX-License-Identifier: Apache-2.0
// What the units of the trace facility share: the trace state and its
// locator, the synchronisation area, the records of filters, stores, record
// control blocks and the capture ring, and the internal operations.
//
// Locks of the trace state, and their order: the component lock before the
// string table lock; the registration lock of the synchronisation area
// before the string table lock, and never together with the component lock;
// the log lock alone (nothing else is taken while it is held); a store's own
// lock alone. Exits, environment functions and store functions run with none
// of them held.
#pragma once

#include "bss1.h"
#include "ras1.h"
#include "thb1.h"
#include "runtime/internal.h"
#include "runtime/list.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string_view>

// ---- locks on a record's path ---------------------------------------------

inline void WXRRA_Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Takes the component lock or the log lock on a record's path. Both are
// held for a few hundred instructions at a time, so a thread that finds one
// taken tries again for a while before it sleeps: a sleep and a wake-up
// cost more than the wait. The lock must have been initialised. Counted
// as held, as BSS1_GetLock counts it (BSS1_ReleaseLock gives it back).
inline void WXRRA_GetLock(BSS1_lock_t &lock) {
    WXRSS_HoldLock();
    for (int i = 0; i < 100; ++i) {
        if (pthread_mutex_trylock(&lock.mutex) == 0) return;
        WXRRA_Pause();
    }
    pthread_mutex_lock(&lock.mutex);
}

class WXRRA_LockGuard {
  public:
    explicit WXRRA_LockGuard(BSS1_lock_t &lock) : lock_(lock) { WXRRA_GetLock(lock_); }
    ~WXRRA_LockGuard() { BSS1_ReleaseLock(&lock_); }
    WXRRA_LockGuard(const WXRRA_LockGuard &) = delete;
    WXRRA_LockGuard &operator=(const WXRRA_LockGuard &) = delete;

  private:
    BSS1_lock_t &lock_;
};

// ---- synchronisation area -------------------------------------------------

// One per process, in static storage. The counter moves (under the trace
// state's component lock) with every change that can alter any entry's flags;
// trace points read it without a lock. The lock guards the registration
// chains, the units' registration and the entries' sync pointers.
struct WXRRA_sda_t {
    BSS1_lock_t lock;
    uint32_t counter;
};

// ---- registration chains --------------------------------------------------

inline constexpr uint64_t WXRRA_BLOCK_SIZE = 4096;
inline constexpr uint32_t WXRRA_BLOCK_POINTERS = 509;

// A block of a chain, carved from process storage: the header, then room for
// 509 pointers filled from the end of the block downwards.
struct WXRRA_mie_t {
    WXRRA_mie_t *next;
    uint32_t count;
    void **fill;
};

enum class WXRRA_chain : uint32_t { units = 0, entries = 1, builds = 2 };
inline constexpr uint32_t WXRRA_CHAINS = 3;

// ---- filters and interned strings ------------------------------------------

// An interned text: never freed, never changed.
struct WXRRA_spe_t {
    const char *text;
    uint64_t length;
};

// A filter (FDB), one heap block on the filter ring, in descending order of
// active weight.
struct WXRRA_fdb_t {
    WXRSS_ring_t link;
    const WXRRA_spe_t *unit;
    const WXRRA_spe_t *entry;
    const WXRRA_spe_t *level;
    const WXRRA_spe_t *component;
    uint32_t trace_class;
    uint64_t lower;
    uint64_t upper;
    uint64_t weight;
    uint64_t active_weight;
    uint32_t identifier;
};

// ---- stores -----------------------------------------------------------------

inline constexpr uint32_t WXRRA_STORE_NAME = 8;

// A store (SCB), one heap block on the store ring, in ascending order of
// weight.
struct WXRRA_scb_t {
    WXRSS_ring_t link;
    RAS1_store_function_t function;
    uint32_t trace_class;
    void *argument;
    char name[WXRRA_STORE_NAME];
    uint64_t weight;
    BSS1_lock_t lock;
};

// ---- environment functions and exits ---------------------------------------

// Nodes of the two lists, newest first. A head is published with a release
// store and the lists are walked from an acquire load, with no lock: nodes
// are never changed or removed once published.
struct WXRRA_env_node_t {
    WXRRA_env_node_t *next;
    RAS1_environment_function_t function;
    void *argument;
};
struct WXRRA_exit_node_t {
    WXRRA_exit_node_t *next;
    RAS1_exit_t function;
    void *argument;
};

// ---- records ------------------------------------------------------------------

inline constexpr uint32_t WXRRA_HEADER_ROOM = 32;

// Flags of a record control block, besides RAS1_RECORD_FORMAT and _DUMP: no
// default class and no filter existed when the record was begun.
inline constexpr int32_t WXRRA_RECORD_UNSET = 1;

// A record control block: a heap block, recycled through the free list of
// the trace state. `continues` belongs to the record: its last handler call
// ended inside a line.
struct WXRRA_rcb_t {
    WXRRA_rcb_t *next;
    BSS1_format_t *stream;
    WXRRA_scb_t *store;
    RAS1_entry_t *entry;
    int32_t header_length;
    char header[WXRRA_HEADER_ROOM];
    int32_t flags;
    bool continues;
};

// ---- capture ring ---------------------------------------------------------------

inline constexpr uint32_t WXRRA_CAPTURE_SLOTS = 256;
inline constexpr uint32_t WXRRA_CAPTURE_TEXT = 128;

struct WXRRA_capture_t {
    WXRRA_capture_t *next;
    uint64_t length;
    char text[WXRRA_CAPTURE_TEXT];
};

// ---- the writer ---------------------------------------------------------------

// A record on its way to the log. It stays in its caller's stream buffer,
// while its caller waits, until the writer has written it: one thread at a
// time, the writer, takes every record that arrived, builds their texts in
// their order and writes them with one call; the callers of the others wait
// for their record to be done. A ticket lives on its caller's stack.
struct WXRRA_ticket_t {
    WXRRA_ticket_t *next; // the arrivals, newest first; then the batch, oldest first
    WXRRA_rcb_t *block;
    uint8_t *segments;
    uint64_t count;
    const char *text; // built by the writer
    uint64_t length;
    uint64_t size;    // what the record counts against the file limit
    uint64_t written; // what the output took
    uint32_t state;   // WXRRA_ticket_state, atomic
};

// A ticket's state. Only its caller leaves `pending` for `sleeping`; only
// the writer moves it to `done`, or to `lead` (the caller is to write the
// next batch). Once `done`, the writer never touches it again (a wake-up
// may follow, as after a futex unlock).
enum WXRRA_ticket_state : uint32_t {
    WXRRA_TICKET_PENDING = 0,
    WXRRA_TICKET_SLEEPING = 1,
    WXRRA_TICKET_DONE = 2,
    WXRRA_TICKET_LEAD = 3
};

// Tickets written with one call at most; a larger batch takes several.
inline constexpr uint32_t WXRRA_RUN = 64;

// ---- the log file set -----------------------------------------------------------

inline constexpr uint32_t WXRRA_LOG_NAMES = 16;

// Removed files whose storage is still to be given back (see wxrrasw), and
// how much of it goes back at a time.
inline constexpr uint32_t WXRRA_DISCARDED = 4;
inline constexpr uint64_t WXRRA_TRIM_STEP = 128 * 1024;

// make_filename's result when the name does not fit its buffer.
inline constexpr uint32_t WXRRA_NAME_TOO_LONG = 173;

// The five parts of a file name, as split_filename finds them: reserved
// (always empty), directory (up to its last '/'), prefix (up to the last
// '-' after that), stem, extension (from the last '.' that has no '-' or '/'
// after it).
enum WXRRA_name_part : uint32_t {
    WXRRA_RESERVED,
    WXRRA_DIRECTORY,
    WXRRA_PREFIX,
    WXRRA_STEM,
    WXRRA_EXTENSION,
    WXRRA_NAME_PARTS
};
struct WXRRA_name_parts_t {
    std::string_view part[WXRRA_NAME_PARTS];
};

// split_filename: the parts of `name`.
WXRRA_name_parts_t WXRRA_SplitFilename(std::string_view name);

// make_filename: each part of `name` replaced by `templ`'s where that one is
// not empty, written to `out` with a terminating zero. A length of
// UINT64_MAX measures a text up to its zero. 0, or WXRRA_NAME_TOO_LONG (and
// nothing usable in `out`) when the result and its zero exceed `size`.
uint32_t WXRRA_MakeFilename(char *out, uint64_t size, const char *name, uint64_t name_length,
                            const char *templ, uint64_t templ_length);

// What a log setting asks for, before it is applied. The texts belong
// to whatever was parsed (or to the state, for the default).
struct WXRRA_log_spec_t {
    std::string_view names[WXRRA_LOG_NAMES];
    uint32_t name_count;
    std::string_view inventory; // empty: not given
    bool has_limit;
    uint64_t limit; // megabytes
    bool has_maxfiles;
    uint32_t maxfiles;
    bool has_count;
    uint32_t count; // at most WXRRA_LOG_NAMES
    uint32_t width; // digits of the file numbers
    bool count_limited;
    bool has_preserve;
    uint64_t preserve;
};

struct LEX1_list;

// Parses a log setting (the value of WXR_RAS1_LOG, up to a zero byte)
// into `spec`, writing every diagnostic to `stream` (null: standard output). The texts
// point into *tree, which the caller frees with LEX1_FreeArgList (null when
// none was built). STC1_Success or STC1_SystemError.
uint32_t WXRRA_ParseLog(BSS1_format_t *stream, const char *text, uint64_t length,
                        WXRRA_log_spec_t *spec, struct LEX1_list **tree);

// ---- the trace state ------------------------------------------------------------

// The process-wide state of the trace facility, in zero-filled process
// storage. Guarded by: `lock` (component lock) the default class, the filter
// ring and identifiers, the stores, the record control blocks' free list, the
// record clock and count, the suspend count; `string_lock` the string tree and
// pool; `log_lock` the output, the file set, the file accounting, the writer's
// queue, the capture ring and the output's line state. The registration
// chains belong to the SDA's lock.
//
// The writer: records arrive on `arrivals` without a lock; the thread that
// sets `writing` (and no other, until it is passed on or cleared) owns the
// output: it builds and writes the records, and it alone switches files.
// Whatever else changes the output (a configuration) first becomes the
// writer (WXRRA_ClaimOutput), then takes the log lock.
struct WXRRA_cvt_t {
    BSS1_lock_t lock;
    BSS1_lock_t string_lock;
    BSS1_lock_t log_lock;
    int32_t init_once;

    // Record clock (second << 32 | sequence, atomic) and log accounting.
    uint64_t record_clock;
    uint64_t file_bytes_left;
    uint64_t size_limit;
    uint64_t reset_value;
    uint64_t records_begun; // atomic: read by a switch under the log lock

    WXRSS_ring_t stores;
    WXRSS_ring_t filters;

    WXRRA_sda_t *sda;
    const struct WXRRA_class_row_t *class_table;

    WXRRA_scb_t *default_store;
    WXRRA_env_node_t *environment_list; // atomic: see WXRRA_env_node_t
    WXRRA_exit_node_t *exit_list;       // atomic

    char *pool_free;
    WXRRA_capture_t *capture; // the slot to be filled next

    WXRRA_mie_t *chains[WXRRA_CHAINS];

    WXRRA_rcb_t *free_rcbs;
    const char *switch_format;

    // The file set: heap names, the inventory's name (kept across
    // configurations that name none), and the pattern the names were made
    // from (null for a list), which tells the set's own names in the
    // inventory from others.
    char *log_names[WXRRA_LOG_NAMES];
    char *inventory;
    char *pattern;
    // The output: standard output until the first file of a set opens, then
    // a descriptor of the library's own whose number stays the same across
    // switches (each new file is moved onto it). Published (atomic) for
    // readers that take no lock (WXRRA_OutputDescriptor). `output_name` is the open file's
    // name (a heap copy), null for standard output.
    int32_t output_fd;
    bool output_owned;
    char *output_name;
    // The record whose last line on the output is still open (its last
    // handler call ended inside a line), or null.
    WXRRA_rcb_t *open_line;
    // The log target named after '>' in WXR_RAS1 (process storage), or null.
    const char *log_target;
    uint64_t log_target_length;
    // The default log setting built at start-up (process storage), and
    // the configuration it stands for, applied directly when the text comes
    // back unchanged, so that no name in it is ever parsed again.
    const char *default_text;
    WXRRA_log_spec_t *default_spec;

    // The writer (see above).
    WXRRA_ticket_t *arrivals;           // atomic
    uint32_t writing;                   // atomic: 1 while a thread owns the output
    uint32_t claims;                    // atomic: configurations waiting for the output
    bool output_cut;                    // the last write stopped inside a record
    bool output_failed;                 // a write to the current file did not go through
    int32_t discarded[WXRRA_DISCARDED]; // removed files still to be cut down, or -1
    uint64_t discarded_size[WXRRA_DISCARDED];
    uint32_t discarded_count;
    uint64_t bytes_lost; // bytes the output did not take
    uint64_t batches;    // turns of the writer, and the records they wrote
    uint64_t batched;

    THB1_handle_t strings;

    uint32_t default_class;
    uint32_t next_identifier;
    uint64_t store_count;
    uint64_t pool_remaining;
    uint64_t block_size;

    uint32_t longest_name;
    uint32_t suspend_count;
    uint32_t block_pointers;
    uint32_t capture_slots; // the ring's length (shorter when storage ran out)
    uint64_t captured;      // lines ever captured
    uint32_t maxfiles;
    uint32_t name_count;
    uint16_t current_name;
    uint32_t preserve;
    bool banner_claimed; // atomic: a record has taken the banner
};

// The pointer cell through which every trace operation finds the state.
extern BSS1_descriptor_t WXRRA_cvt_t_ptr_BSS1__P;
void WXRRA_LocateCVT(void *cell);

inline WXRRA_cvt_t *WXRRA_Resolve(const char *unit, int32_t line) {
    return static_cast<WXRRA_cvt_t *>(bss1_resolve_inline(&WXRRA_cvt_t_ptr_BSS1__P, unit, line));
}

// The synchronisation area, initialised on first use.
WXRRA_sda_t *WXRRA_SDA();

// Adds 1 to the synchronisation counter; the component lock is held.
inline void WXRRA_Advance(WXRRA_cvt_t *cvt) {
    std::atomic_ref(cvt->sda->counter).fetch_add(1, std::memory_order_release);
}

// Appends `object` to a registration chain; the SDA lock is held. Nothing is
// recorded when no process storage is left.
void WXRRA_AddMIE(WXRRA_cvt_t *cvt, WXRRA_chain chain, void *object);

// Calls every exit, newest first, with no lock held.
void WXRRA_CallExits(WXRRA_cvt_t *cvt, uint32_t changes, RAS1_notification_t *note);

// ---- unit texts ---------------------------------------------------------------

// A counted text of a record supplied by a caller: null is empty and the
// length is the low half of the word, read as signed (negative is empty).
inline std::string_view WXRRA_Text(const char *text, uint64_t length) {
    const auto n = static_cast<int32_t>(static_cast<uint32_t>(length));
    return text == nullptr || n <= 0 ? std::string_view{} : std::string_view(text, n);
}

// The unit's file name as records show it. Safe against the unit's
// registration on another thread.
std::string_view WXRRA_UnitName(WXRRA_cvt_t *cvt, RAS1_unit_t *unit);

// Where the name in `text` begins and how long it is once directories and
// trailing white space are dropped (the lower-casing is the caller's).
std::string_view WXRRA_FixupFilename(std::string_view text);

// ---- classes --------------------------------------------------------------------

struct WXRRA_class_row_t {
    uint32_t mask;
    uint64_t minimum;
    uint64_t length;
    const char *name;
};
extern const WXRRA_class_row_t WXRRA_ClassTable[];

// Completes a class value: a non-zero value lacking every bit of a range gets
// all of that range. `completed` tells whether anything was added.
uint32_t WXRRA_Complete(uint32_t trace_class, bool *completed);

// The ClassTable row a setting word names (case ignored), or null.
const WXRRA_class_row_t *WXRRA_FindClass(std::string_view word);

// Sets the default class. STC1_Success or STC1_Warning.
uint32_t WXRRA_ChangeClass(WXRRA_cvt_t *cvt, uint32_t *previous, uint32_t trace_class);

// ---- settings --------------------------------------------------------------------

uint32_t WXRRA_ParseString(WXRRA_cvt_t *cvt, BSS1_format_t *stream, const char *text,
                           uint64_t length);
struct LEX1_list;
uint32_t WXRRA_Set(WXRRA_cvt_t *cvt, BSS1_format_t *stream, struct LEX1_list *list);

// ---- filters ----------------------------------------------------------------------

uint32_t WXRRA_CreateFilter(WXRRA_cvt_t *cvt, uint32_t *identifier, uint32_t trace_class,
                            const RAS1_filter_spec_t *specs, uint32_t count, uint64_t lower,
                            uint64_t upper);
// Inserts a filter by its active weight; the component lock is held.
void WXRRA_EnqueueFDB(WXRRA_cvt_t *cvt, WXRRA_fdb_t *filter);
// Interns a text; never null (a static text when no storage could be had).
const WXRRA_spe_t *WXRRA_NewString(WXRRA_cvt_t *cvt, const char *text, uint64_t length);
// The class the filters or the default give the entry; the component lock
// is held and the entry's unit is registered.
uint32_t WXRRA_ClassOf(WXRRA_cvt_t *cvt, RAS1_entry_t *entry);

// ---- stores ---------------------------------------------------------------------

// Inserts a store by its weight; the component lock is held.
void WXRRA_EnqueueSCB(WXRRA_cvt_t *cvt, WXRRA_scb_t *store);
uint64_t WXRRA_StoreWeight(uint32_t trace_class);

// ---- records --------------------------------------------------------------------

// The segment writer of every record stream.
uint32_t WXRRA_FormatHandler(void *block, uint8_t *segments, uint64_t count);

// The control block the calling thread keeps for its next record, given up
// (null when it has none).
WXRRA_rcb_t *WXRRA_TakeSpareBlock();

// Prints the capture ring, oldest line first, to `stream` (the `ras1 log`
// subcommand). Lines are copied out one at a time under the log lock, so
// writers go on capturing meanwhile and every line printed is whole.
uint32_t RAS1_FormatCaptureBuffer(BSS1_format_t *stream);

// The build notice of a link unit's build record.
void WXRRA_NoticeComponent(const BSS1_build_info_t *build);

// The information string `index` of a build record supplied by a caller:
// read within its count, null as empty.
const char *WXRRA_BuildString(const BSS1_build_info_t *build, uint32_t index);

// ---- the log file set ----------------------------------------------------------

// How a switch picks the next file: in order, or wrapping past the
// preserved files once the last one is done.
enum class WXRRA_switch : uint32_t { in_order = 0, wrap = 1 };

// Moves the output to the next file of the set and records it in the
// inventory. The caller is the writer and holds the log lock.
uint32_t WXRRA_SwitchLog(WXRRA_cvt_t *cvt, WXRRA_switch how);

// Gives back removed files' storage, one step or all of it. The caller is
// the writer.
enum class WXRRA_trim : uint32_t { step, all };
void WXRRA_TrimDiscarded(WXRRA_cvt_t *cvt, WXRRA_trim how);

// Whether `name` is one the current set could have made: one of its names,
// or, for a set made from a pattern, a name of the same directory, prefix
// (any run stamp, "_<hex>_<digits>-", counting as the same) and extension
// with a number for its stem. The log lock is held.
bool WXRRA_InFileSet(WXRRA_cvt_t *cvt, std::string_view name);

// Makes the calling thread the writer, waiting for the current one; no lock
// of the trace state may be held. WXRRA_ReleaseOutput gives the output back
// and passes it on to any record that arrived meanwhile.
void WXRRA_ClaimOutput(WXRRA_cvt_t *cvt);
void WXRRA_ReleaseOutput(WXRRA_cvt_t *cvt);

// ---- the ras1 command ------------------------------------------------------------

// Queues the registration of the ras1 command to run once no initialisation
// is in progress any more (wxrracm).
void WXRRA_QueueRegistration(WXRRA_cvt_t *cvt);

// ---- flight recorder ---------------------------------------------------------------

// What a signal about to end the process may read and write (wxrrafr). The
// output's descriptor is the published `output_fd` of the trace state: a
// file of the set keeps one descriptor number across switches.

// The descriptor of the current log output, or -1 before the trace state
// exists. Async-signal-safe.
int WXRRA_OutputDescriptor();

// Writes the last `lines` lines of the capture ring, oldest first, each with
// a line end, to `fd` with write(2) only: no lock, no allocation, so it may
// run in signal context while another thread holds the log lock. A line being
// captured at that instant may come out cut. Returns the lines written.
uint32_t WXRRA_WriteCapture(int fd, uint32_t lines);
