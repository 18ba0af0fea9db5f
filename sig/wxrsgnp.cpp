// SPDX-License-Identifier: Apache-2.0
// The signal services' process state: the signal table of this host, the
// anchor block filled once by InitMemory (classes, masks and the WXR_SIG1
// options), and SIG1C_NewProcess, which installs the catcher.
#include "sig/internal.h"

#include <cstring>

// Builds the tables that translate between SIG1 and host signal numbers and flags, and fills the
// one static anchor block that the rest of the signal services read. SIG1C_NewProcess drives it:
// InitMemory runs behind a once-only gate, first sorting the host's signals into classes, then
// applying the option words. The block is then hung on the process state, the state is published,
// and the catcher goes in last. The parser knows nothing of tracing; it hands each word to a
// callback.
RAS1_UNIT("wxrsgnp", "1.1", "SIG1", RAS1_LIBRARY | RAS1_TOOLKIT, vzbld00);

namespace {

// Host signals that Linux may or may not define: 0 where it has none.
#ifdef SIGEMT
constexpr int host_emt = SIGEMT;
#else
constexpr int host_emt = 0;
#endif
#ifdef SIGINFO
constexpr int host_info = SIGINFO;
#else
constexpr int host_info = 0;
#endif
#ifdef SIGLOST
constexpr int host_lost = SIGLOST;
#else
constexpr int host_lost = 0;
#endif
#ifdef SIGPWR
constexpr int host_pwr = SIGPWR;
#else
constexpr int host_pwr = 0;
#endif

// The classes are fixed lists, whatever the host has.
constexpr int32_t sync_list[] = {SIG1_SIGABRT, SIG1_SIGFPE, SIG1_SIGILL, SIG1_SIGPIPE, SIG1_SIGSEGV,
                                 SIG1_SIGBUS,  SIG1_SIGSYS, SIG1_SIGEMT, SIG1_SIGTRAP, SIG1_SIGPRE};
// SIGQUIT is the one dump signal missing from sync_list, so it counts as both asynchronous and
// dump. SIGPIPE and SIGPRE are the reverse: synchronous, but without a dump.
constexpr int32_t dump_list[] = {SIG1_SIGQUIT, SIG1_SIGILL, SIG1_SIGTRAP, SIG1_SIGABRT, SIG1_SIGEMT,
                                 SIG1_SIGFPE,  SIG1_SIGBUS, SIG1_SIGSEGV, SIG1_SIGSYS};

constexpr bool listed(const int32_t *list, size_t n, int32_t signal) {
    for (size_t i = 0; i < n; ++i)
        if (list[i] == signal) return true;
    return false;
}

constinit int32_t InitMemoryGate = 0;

// WXR_SIG1's options and the switch each sets.
struct option_t {
    std::string_view word;
    // A pointer to member, so that one loop in WXRSG_ParseOptions can set whichever switch the
    // word stands for.
    uint32_t WXRSG_options_t::*field;
    uint32_t value;
};
// The first two words write the same field with opposite values, so when both are given the later
// one wins.
constexpr option_t options_table[] = {
    {"-dumpon", &WXRSG_options_t::dump_off, 0},  {"-dumpoff", &WXRSG_options_t::dump_off, 1},
    {"-syncoff", &WXRSG_options_t::sync_off, 1}, {"-asyncoff", &WXRSG_options_t::async_off, 1},
    {"-trace", &WXRSG_options_t::trace, 1},      {"-flightoff", &WXRSG_options_t::flight_off, 1},
};

// Called by WXRSG_ParseOptions for each word. An unknown word is only reported, and parsing goes
// on with the next one.
void report_word(void *, int32_t number, std::string_view word, bool known) {
    RAS1_ENTRY(trace, "InitMemory", RAS1_PRIVATE);
    const uint32_t flags = RAS1_FLAGS(trace);
    const auto length = static_cast<int64_t>(word.size());
    if ((flags & RAS1_DETAIL) != 0)
        RAS1_Printf(&trace, __LINE__, "Token %d: \"%.*s\"\n", number, length, word.data());
    if (!known && (flags & RAS1_ANY) != 0)
        RAS1_Printf(&trace, __LINE__, "Syntax error in WXR_SIG1: \"%.*s\"\n", length, word.data());
}

void InitMemory(void *) {
    RAS1_ENTRY(trace, "InitMemory", RAS1_PRIVATE);
    const uint32_t flags = RAS1_FLAGS(trace);
    if ((flags & RAS1_STATE) != 0)
        RAS1_Printf(&trace, __LINE__, "siginfo:%s, sigaction:%s, per-process handlers:%s", "yes",
                    "yes", "yes");
    SIG1C_sab_t *sab = &StaticSAB;
    std::atomic_ref(SIG1CSAB).store(sab, std::memory_order_release);
    sigemptyset(&sab->async_set);
    // The upper bound is the table's last entry, a closing 0, which the test below skips like any
    // other signal the host lacks.
    for (int32_t n = 1; n <= SIG1C_SIGNALS + 1; ++n) {
        const int host = Sig1ToHost[n];
        if (host == 0) continue;
        // The block starts zeroed, so 0 means "none found yet". SIGABRT at index 1 and SIGXFSZ at
        // 47 make the range 1 to 47. It has gaps, which is why SIG1C_RegisterHandler also tests
        // the available mask.
        if (sab->first == 0) sab->first = static_cast<uint32_t>(n);
        sab->last = static_cast<uint32_t>(n);
        const SIG1_mask_t bit = SIG1_MASK(n);
        sab->available |= bit;
        // The way back, used by the catcher. Host signals without a SIG1 number keep the array's
        // initial 0.
        HostToSig1[host] = n;
        const bool dump = listed(dump_list, std::size(dump_list), n);
        // Whatever sync_list does not name is asynchronous, so a signal added to the table lands
        // here by default.
        const bool async = !listed(sync_list, std::size(sync_list), n);
        (dump ? sab->dump : sab->nodump) |= bit;
        if (async) {
            sab->async |= bit;
            ++sab->async_count;
            // Kept in host numbers because WXRSG_SetHandler uses it directly as sa_mask:
            // asynchronous signals stay blocked while the catcher runs.
            sigaddset(&sab->async_set, host);
        } else {
            sab->sync |= bit;
        }
        if ((flags & RAS1_STATE) != 0)
            RAS1_Printf(&trace, __LINE__, "Signal %s(%d:%d) available%s%s\n", Sig1ToName[n], n,
                        host, async ? ", async" : "", dump ? ", dump" : "");
    }

    const char *value = BSS1_GetEnv("WXR_SIG1", nullptr);
    // Without the variable the switches keep StaticSAB's zeros: no class of signals is off, flight
    // records are on and the trace is off.
    if (value == nullptr) return;
    WXRSG_options_t options{};
    WXRSG_ParseOptions(value, &options, report_word, nullptr);
    sab->sync_off = options.sync_off;
    sab->async_off = options.async_off;
    sab->dump_off = options.dump_off;
    sab->trace = options.trace;
    sab->flight_off = options.flight_off;
}

// Published once the process state holds its SAB, before any catcher.
constinit SIG1C_pab_t *published = nullptr;

} // namespace

// clang-format off
const int Sig1ToHost[SIG1C_SIGNALS + 2] = {
    0,
    SIGABRT, 0, SIGALRM, 0, SIGBUS, SIGCHLD, SIGCONT, 0, 0, host_emt,
    SIGFPE, 0, SIGHUP, SIGILL, host_info, SIGINT, SIGIO, 0 /* KILL: cannot be caught */,
    host_lost, 0, 0, SIGPIPE, 0, SIGPROF, host_pwr, SIGQUIT, 0, 0, SIGSEGV, 0,
    0 /* STOP: cannot be caught */, SIGSYS, SIGTERM, SIGTRAP, SIGTSTP, SIGTTIN, SIGTTOU,
    SIGURG, SIGUSR1, SIGUSR2, 0, 0, 0, SIGVTALRM, SIGWINCH, SIGXCPU, SIGXFSZ,
    0};
// clang-format on

const char *const Sig1ToName[SIG1C_SIGNALS + 2] = {"<bad signal>",
#define SIG1_NAME_(number, name) "SIG1_" #name,
                                                   SIG1_SIGNAL_MAP(SIG1_NAME_)
#undef SIG1_NAME_
                                                       "<bad signal>"};

// WXRSG_HostFlags stops at the first row whose SIG1 flag is 0, so that row must stay last. Rows
// with a host value of 0 are flags that add nothing at host level.
const WXRSG_flag_pair_t FlagTable[] = {{SIG1_NOCLDSTOP, SA_NOCLDSTOP},
                                       {SIG1_ONSTACK, SA_ONSTACK},
                                       {SIG1_RESETHAND, static_cast<uint32_t>(SA_RESETHAND)},
                                       {SIG1_RESTART, SA_RESTART},
                                       {0x10, 0},
                                       {0x20, 0},
                                       {0x40, 0},
                                       {0x80, 0},
                                       {0, 0}};

int32_t HostToSig1[WXRSG_HOST_SIGNALS];

SIG1C_sab_t StaticSAB = {HostToSig1, Sig1ToHost, Sig1ToName, FlagTable, 0, 0, 0, 0, 0,
                         {},         0,          0,          0,         0, 0, 0, 0, 0};
// Null until InitMemory stores the block; WXRSG_FlightRecord tests for that.
SIG1C_sab_t *SIG1CSAB = nullptr;

// Writes only the fields of words it recognises, so the caller must pass options already zeroed. A
// null word callback drops the reports.
void WXRSG_ParseOptions(std::string_view text, WXRSG_options_t *options, WXRSG_word_t word,
                        void *argument) {
    const char *cursor = text.data();
    // The tokenizer counts in 32 bits. Longer text is cut at UINT32_MAX, where a plain cast would
    // wrap to a small count.
    auto remaining = static_cast<uint32_t>(text.size() > UINT32_MAX ? UINT32_MAX : text.size());
    const char *token = nullptr;
    uint32_t length = 0;
    for (int32_t number = 1;
         BSS1_Tokenize(&cursor, &remaining, &token, &length, nullptr) == STC1_Success; ++number) {
        const std::string_view w(token, length);
        bool known = false;
        for (const option_t &o : options_table) {
            // Sizes are compared first, so a shortened word such as "-dump" (5 characters) cannot
            // pass for "-dumpon" (7), and the match stays within both strings.
            if (o.word.size() == w.size() && BSS1_Match(o.word.data(), w.data(), length) == 0) {
                options->*o.field = o.value;
                known = true;
                break;
            }
        }
        if (word != nullptr) word(argument, number, w, known);
    }
}

// Flags of 0 give SA_SIGINFO alone; SIG1_RESTART gives SA_RESTART and SA_SIGINFO. SA_RESETHAND is
// translated too, but WXRSG_SetHandler strips it before calling the host.
int WXRSG_HostFlags(uint32_t flags) {
    uint32_t host = 0;
    for (const WXRSG_flag_pair_t *pair = FlagTable; pair->sig1 != 0; ++pair) {
        if ((flags & pair->sig1) == 0) continue;
        host |= pair->host;
        flags &= ~pair->sig1;
    }
    // The catcher takes the three-argument form, so SA_SIGINFO is set whatever the caller asked
    // for.
    return static_cast<int>(host | SA_SIGINFO);
}

// Bits of signals without a host number are dropped silently, so KILL and STOP, which map to 0,
// never enter the set.
void WXRSG_HostSet(SIG1_mask_t mask, sigset_t *set) {
    sigemptyset(set);
    for (int32_t n = 1; n <= SIG1C_SIGNALS; ++n)
        if ((mask & SIG1_MASK(n)) != 0 && Sig1ToHost[n] != 0) sigaddset(set, Sig1ToHost[n]);
}

// The acquire pairs with the release in SIG1C_NewProcess: whoever sees the pointer also sees its
// sab field set. Null before the first process state is made.
SIG1C_pab_t *WXRSG_Published() {
    return std::atomic_ref(published).load(std::memory_order_acquire);
}

void SIG1C_NewProcess(void *state) {
    auto *process = static_cast<SIG1C_pab_t *>(state);
    BSS1_InitializeOnce(&InitMemoryGate, InitMemory, nullptr, "wxrsgnp", __LINE__);
    process->sab = SIG1CSAB;
    // Must come before the next call: a signal can arrive as soon as the catcher is in place, and
    // Handler uses the published pointer without testing it.
    std::atomic_ref(published).store(process, std::memory_order_release);
    SIG1C_RegisterHandler(process);
}

BSS1_descriptor_t SIG1C_PAB_BSS1__P =
    BSS1_DESCRIPTOR_INIT(sizeof(SIG1C_pab_t), SIG1C_NewProcess, SIG1C_DeleteProcess);
