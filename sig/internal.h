// SPDX-License-Identifier: Apache-2.0
// What the units of the signal services (SIG1) and the fault frames (PFM1)
// share: the signal table, the anchor block and process state of the signal
// services, the delivery record that the catcher keeps on the stack while a
// handler runs, the thread's signal-context state, and the records of the
// fault frames.
//
// Signal context. The catcher and everything it calls run inside signal
// delivery: they allocate nothing, take no lock, write with write(2) only and
// hold no C++ object with a destructor across a jump. Trace points are
// skipped there (a trace point may synchronise, which locks); so are the
// records the fault frames would write, except fatal messages, which are
// written with write(2). The thread records and every other state they read
// are made before, outside signal context, and never freed.
//
// Locks: the fault frames' process lock guards the registered signals and
// the ring of thread records; the signal services take none (their table is
// written with atomic stores, and SIG1_Action may run in a handler).
#pragma once

#include "bss1.h"
#include "pfm1.h"
#include "ras1.h"
#include "sig1.h"
#include "runtime/internal.h"

#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstdint>
#include <string_view>

// ---- the signal table -------------------------------------------------------

inline constexpr int32_t SIG1C_SIGNALS = SIG1_LAST; // 47
inline constexpr int WXRSG_HOST_SIGNALS = NSIG;     // host numbers 0 to NSIG - 1

// SIG1 number by host number; 0 for host signals without one.
extern int32_t HostToSig1[WXRSG_HOST_SIGNALS];
// Host number by SIG1 number, 0 to 48 (0 and 48 hold 0); 0: not on this host.
extern const int Sig1ToHost[SIG1C_SIGNALS + 2];
// Names by SIG1 number; 0 and 48 hold "<bad signal>".
extern const char *const Sig1ToName[SIG1C_SIGNALS + 2];

// SIG1 flag bits and the host flags they become, ending with a zero pair; the
// first pair that holds a bit consumes it.
struct WXRSG_flag_pair_t {
    uint32_t sig1;
    uint32_t host;
};
extern const WXRSG_flag_pair_t FlagTable[];

inline constexpr bool WXRSG_InRange(int32_t signal) {
    return signal >= 1 && signal <= SIG1C_SIGNALS;
}

// ---- the signal anchor block ----------------------------------------------------

// One static record per process (StaticSAB), filled once by InitMemory before
// any catcher is installed and read-only afterwards; SIG1CSAB points at it.
struct SIG1C_sab_t {
    int32_t *host_to_sig1;
    const int *sig1_to_host;
    const char *const *names;
    const WXRSG_flag_pair_t *flag_table;
    uint32_t first;
    uint32_t last;
    SIG1_mask_t available;
    SIG1_mask_t async;
    uint32_t async_count;
    sigset_t async_set; // blocked while the catcher runs
    SIG1_mask_t sync;
    SIG1_mask_t dump;
    SIG1_mask_t nodump;
    // Switches from WXR_SIG1.
    uint32_t sync_off;
    uint32_t async_off;
    uint32_t dump_off;
    uint32_t trace;
    uint32_t flight_off;
};

extern SIG1C_sab_t StaticSAB;
extern SIG1C_sab_t *SIG1CSAB;

// The WXR_SIG1 switches as the option parser sets them.
struct WXRSG_options_t {
    uint32_t sync_off;
    uint32_t async_off;
    uint32_t dump_off;
    uint32_t trace;
    uint32_t flight_off;
};

// Called for each word of WXR_SIG1, numbered from 1, with whether it named
// an option.
using WXRSG_word_t = void (*)(void *argument, int32_t number, std::string_view word, bool known);

// Splits `text` into words (BSS1_Tokenize) and applies each option word to
// *options; unknown words are reported to `word` and skipped. Installs
// nothing and resolves nothing, so it may run on any text.
void WXRSG_ParseOptions(std::string_view text, WXRSG_options_t *options, WXRSG_word_t word,
                        void *argument);

// ---- process and thread state of the signal services ----------------------------

// The process state: the actions, the host flag words and the SAB pointer,
// then what the catcher needs to keep the host's own actions. Action fields
// are read by the catcher and written by SIG1_Action, both with atomic
// accesses and no lock.
struct SIG1C_pab_t {
    SIG1_action_t actions[SIG1C_SIGNALS]; // SIG1 number n at n - 1
    uint32_t host_flags[SIG1C_SIGNALS];   // the host flags last set for each signal
    SIG1C_sab_t *sab;
    // The host's action for each enabled signal before the library changed
    // it, which a signal without a SIG1 handler keeps.
    struct sigaction prior[SIG1C_SIGNALS + 1];
    // 1 once the catcher (for SIGPIPE: the ignore disposition) is installed;
    // it then stays.
    uint8_t installed[SIG1C_SIGNALS + 1];
    // The signals WXR_SIG1 leaves on.
    SIG1_mask_t enabled;
};

struct SIG1C_tab_t {
    SIG1_mask_t mask;
    SIG1C_pab_t *process;
};

extern BSS1_descriptor_t SIG1C_PAB_BSS1__P;
extern BSS1_descriptor_t SIG1C_TAB_BSS1__T;
void SIG1C_NewProcess(void *state);
void SIG1C_DeleteProcess(void *state);
void SIG1C_NewThread(void *state);
void SIG1C_DeleteThread(void *state);

inline SIG1C_pab_t *WXRSG_Process(const char *unit, int32_t line) {
    return static_cast<SIG1C_pab_t *>(bss1_resolve_inline(&SIG1C_PAB_BSS1__P, unit, line));
}

// The process state for the catcher: published before the first catcher is
// installed, so never null there.
SIG1C_pab_t *WXRSG_Published();

// Records the host's prior actions and installs the catcher where it applies
// from the start (InitMemory has run).
void SIG1C_RegisterHandler(SIG1C_pab_t *process);

// Installs the catcher for `signal` at host level with its host flags (for
// the host's SIGPIPE the ignore disposition). Async-signal-safe.
void WXRSG_SetHandler(SIG1C_pab_t *process, int32_t signal);

// The host flags an action's SIG1 flags become.
int WXRSG_HostFlags(uint32_t flags);

// ---- signal context ----------------------------------------------------------------

// What the handler of a delivery tells the catcher.
enum class WXRSG_outcome : uint8_t {
    handled,   // done (or kept pending for later)
    host,      // not ours to handle: the host's prior action applies
    host_held, // a fault in a thread holding a library lock: the same, noted as such
};

// One signal delivery while its handler runs, on the catcher's stack.
struct WXRSG_delivery_t {
    WXRSG_delivery_t *outer; // a delivery this one interrupted, or null
    siginfo_t *info;
    ucontext_t *context;
    int host;
    int32_t signal;
    WXRSG_outcome outcome;
};

// The signal-context state of a thread.
struct WXRSG_thread_t {
    WXRSG_delivery_t *delivery; // the innermost delivery running, or null
    PFM1C_tab_t *record;        // the fault-frame record, once made
    SIG1C_tab_t *signals;       // the signal services' thread state, once made
    uint64_t number;            // BSS1_ThreadID, once known
    sigset_t deferred;          // host signals kept pending until the last lock goes
};
extern constinit thread_local WXRSG_thread_t WXRSG_Thread
    __attribute__((tls_model("initial-exec")));

inline bool WXRSG_InSignal() {
    return WXRSG_Thread.delivery != nullptr;
}

// A trace point's flags; none in signal context.
inline uint32_t WXRSG_Flags(RAS1_entry_t &entry) {
    return WXRSG_InSignal() ? 0 : RAS1_FLAGS(entry);
}

// Ends signal context before a jump out of it: the mask of the code the
// outermost delivery interrupted is restored and no delivery is current.
void WXRSG_LeaveSignalContext();

// Restores that mask but stays in signal context, so that a fault in what
// runs next (a first-failure callback) is delivered; the asynchronous
// signals stay blocked until the raise that leaves.
void WXRSG_RestoreMask();

// Changes the calling thread's SIG1 mask (SIG1_ProcMask's work), if the
// thread has the state already: it makes none (this runs in signal context).
void WXRSG_ThreadMask(int32_t how, SIG1_mask_t set);

// Writes the flight record of a delivery that is about to end the process to
// standard error and the log: the cause and the last lines of the log.
void WXRSG_FlightRecord(const WXRSG_delivery_t &delivery);

// Writes a fatal message line to standard error and the log with write(2).
void WXRSG_WriteFatal(std::string_view text);

// Text built on the stack in signal context (no formatting library there).
template <size_t N> class WXRSG_Line {
  public:
    WXRSG_Line &text(std::string_view s) {
        for (char c : s)
            if (length_ < N) buffer_[length_++] = c;
        return *this;
    }
    WXRSG_Line &decimal(int64_t v) {
        char digits[24];
        int n = 0;
        uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) text("-");
        while (n > 0)
            text({&digits[--n], 1});
        return *this;
    }
    // At least `width` upper-case hexadecimal digits.
    WXRSG_Line &hex(uint64_t v, int width = 1) {
        char digits[16];
        const char *end = WXRSS_PutHex(digits, v, width);
        return text({digits, static_cast<size_t>(end - digits)});
    }
    std::string_view view() const { return {buffer_, length_}; }

  private:
    char buffer_[N];
    size_t length_ = 0;
};

// ---- fault frames -------------------------------------------------------------------

// Process-wide masks, built once by PFM1C_InitSelf before any handler of the
// fault frames is registered.
extern SIG1_mask_t PFM1C_ASYNCMASK;
extern SIG1_mask_t PFM1C_USEDMASK;
extern SIG1_mask_t PFM1C_IGNMASK;

// A thread record as the library keeps it. Records come from process storage
// and are never freed: when a thread ends, its record goes on the free list
// for the next thread, and it stays on the ring, so that a signal handler can
// walk the ring without a lock while threads come and go. A free record has
// no signals, which keeps it out of every search.
struct WXRPF_record_t {
    PFM1C_tab_t tab;
    WXRPF_record_t *next_free;
};

struct PFM1C_pab {
    uint32_t inhibit_count; // threads inside PFM1_Inhibit (atomic)
    SIG1_mask_t registered; // signals PFM1C_SignalHandler is registered for
    // The ring of thread records, oldest first; records are appended under
    // the lock and published with release stores, and never unlinked.
    PFM1C_tab_t *first;
    PFM1C_tab_t *last;
    BSS1_lock_t lock;
    WXRPF_record_t *free_records;
};
using PFM1C_pab_t = PFM1C_pab;

extern BSS1_descriptor_t PFM1C_pab_t_BSS1__P;
extern BSS1_descriptor_t PFM1C_tab_t_BSS1__T;
void PFM1C_NewPAB(void *state);
void PFM1C_DeletePAB(void *state);
void PFM1C_NewTAB(void *cell);
void PFM1C_DeleteTAB(void *state);
void PFM1C_InitSelf(void *);

inline PFM1C_pab_t *WXRPF_Process(const char *unit, int32_t line) {
    return static_cast<PFM1C_pab_t *>(bss1_resolve_inline(&PFM1C_pab_t_BSS1__P, unit, line));
}

// The process record for a signal handler: null until its construction has
// begun (no fault-frame handler can run before).
PFM1C_pab_t *WXRPF_Published();

uint32_t PFM1C_Signal(PFM1C_tab_t *thread, int32_t signal, PFM1_handler_t handler);
uint32_t PFM1C_RegisterSignal(PFM1C_pab_t *process, int32_t signal);
void PFM1C_SignalHandler(int32_t signal);
void PFM1C_GenericHandler(int32_t signal);
uint64_t PFM1C_FaultCode(int32_t signal);
PFM1C_tab_t *PFM1C_FindThread(PFM1C_pab_t *process, int32_t signal);

// Called by the last release of a library lock after a signal was kept
// pending for it: lets the pending signals in.
void WXRPF_Released();

// Brings the thread's inhibit depth down to `depth` (a raise leaving the
// stretches its region opened), unblocking at 0.
void WXRPF_UnwindInhibit(PFM1C_tab_t *thread, int32_t depth);

// Signal masks as host signal sets.
void WXRSG_HostSet(SIG1_mask_t mask, sigset_t *set);
