// SPDX-License-Identifier: Apache-2.0
// Signal services: the table and its names, SIG1_Query, actions, one-shot
// handlers and their re-arming, SIG1_Raise, the thread's SIG1 mask, the
// WXR_SIG1 options and the trace line, and the host's own dispositions,
// which installing the catcher must leave as they were.
#include "support.h"
#include "failalloc.h"

#include <pthread.h>

#include <bit>
#include <csignal>

using namespace sig_test;

namespace {

// The catcher is a handler that takes signal information; the host's
// default, ignore or plain handlers are not.
bool caught(int host) {
    const struct sigaction a = host_action(host);
    return (a.sa_flags & SA_SIGINFO) != 0 && a.sa_sigaction != nullptr;
}

constexpr const char *names[] = {
    "SIGABRT",   "SIGALL",    "SIGALRM",  "SIGBREAK", "SIGBUS",   "SIGCHLD",    "SIGCONT",
    "SIGDANGER", "SIGDIL",    "SIGEMT",   "SIGFPE",   "SIGGRANT", "SIGHUP",     "SIGILL",
    "SIGINFO",   "SIGINT",    "SIGIO",    "SIGKILL",  "SIGLOST",  "SIGMIGRATE", "SIGOTHER",
    "SIGPIPE",   "SIGPRE",    "SIGPROF",  "SIGPWR",   "SIGQUIT",  "SIGRETRACT", "SIGSAK",
    "SIGSEGV",   "SIGSOUND",  "SIGSTOP",  "SIGSYS",   "SIGTERM",  "SIGTRAP",    "SIGTSTP",
    "SIGTTIN",   "SIGTTOU",   "SIGURG",   "SIGUSR1",  "SIGUSR2",  "SIGUSR3",    "SIGUSR4",
    "SIGVIRT",   "SIGVTALRM", "SIGWINCH", "SIGXCPU",  "SIGXFSZ"};

TEST(Signals, NamesCoverEveryNumberAndOnlyThose) {
    for (int32_t n = 1; n <= SIG1_LAST; ++n)
        EXPECT_EQ(std::string(SIG1_SignalName(n)), std::string("SIG1_") + names[n - 1]);
    for (int32_t n : {0, 48, -1, 1000})
        EXPECT_STREQ(SIG1_SignalName(n), "<bad signal>");
}

// What Linux has: the table's host column with this host's numbers.
constexpr int32_t linux_signals[] = {
    SIG1_SIGABRT,   SIG1_SIGALRM,  SIG1_SIGBUS,  SIG1_SIGCHLD, SIG1_SIGCONT, SIG1_SIGFPE,
    SIG1_SIGHUP,    SIG1_SIGILL,   SIG1_SIGINT,  SIG1_SIGIO,   SIG1_SIGPIPE, SIG1_SIGPROF,
    SIG1_SIGPWR,    SIG1_SIGQUIT,  SIG1_SIGSEGV, SIG1_SIGSYS,  SIG1_SIGTERM, SIG1_SIGTRAP,
    SIG1_SIGTSTP,   SIG1_SIGTTIN,  SIG1_SIGTTOU, SIG1_SIGURG,  SIG1_SIGUSR1, SIG1_SIGUSR2,
    SIG1_SIGVTALRM, SIG1_SIGWINCH, SIG1_SIGXCPU, SIG1_SIGXFSZ};
constexpr int32_t linux_sync[] = {SIG1_SIGABRT, SIG1_SIGBUS,  SIG1_SIGFPE, SIG1_SIGILL,
                                  SIG1_SIGPIPE, SIG1_SIGSEGV, SIG1_SIGSYS, SIG1_SIGTRAP};

TEST(Signals, QueryFillsTheWholeFieldsItsSizeCovers) {
    const Outcome o = InChild([] {
        SIG1_mask_t available = 0, sync = 0;
        for (int32_t n : linux_signals)
            available |= SIG1_MASK(n);
        for (int32_t n : linux_sync)
            sync |= SIG1_MASK(n);
        SIG1_query_t q;
        SIG_CHECK(SIG1_Query(&q, sizeof q) == 0);
        SIG_CHECK(q.first == SIG1_SIGABRT && q.last == SIG1_SIGXFSZ);
        SIG_CHECK(q.available == available);
        SIG_CHECK(q.async == (available & ~sync));
        SIG_CHECK(q.async_count == static_cast<uint32_t>(std::popcount(available & ~sync)));

        // Each size fills the fields it covers whole and nothing past it.
        const struct {
            uint32_t size;
            bool last, available, count, async;
        } cases[] = {{4, false, false, false, false}, {8, true, false, false, false},
                     {12, true, false, false, false}, {16, true, true, false, false},
                     {20, true, true, true, false},   {31, true, true, true, false},
                     {32, true, true, true, true}};
        for (const auto &c : cases) {
            unsigned char bytes[48];
            std::memset(bytes, 0xAB, sizeof bytes);
            auto *r = reinterpret_cast<SIG1_query_t *>(bytes);
            SIG_CHECK(SIG1_Query(r, c.size) == 0);
            SIG_CHECK(r->first == q.first);
            if (c.last) SIG_CHECK(r->last == q.last);
            if (c.available) SIG_CHECK(r->available == q.available);
            if (c.count) SIG_CHECK(r->async_count == q.async_count);
            if (c.async) SIG_CHECK(r->async == q.async);
            // A field the size covers in part is zeroed; nothing past it is
            // touched.
            for (size_t i = 0; i < c.size; ++i)
                if (!c.async && i >= 24) SIG_CHECK(bytes[i] == 0);
            for (size_t i = c.size; i < sizeof bytes; ++i)
                SIG_CHECK(bytes[i] == 0xAB);
        }
        SIG_CHECK(SIG1_Query(nullptr, sizeof q) == 1);
        SIG_CHECK(SIG1_Query(&q, 0) == 1);
    });
    EXPECT_CLEAN(o);
}

volatile int32_t last_signal = 0;
volatile int calls = 0;
void note(int32_t signal) {
    last_signal = signal;
    calls = calls + 1;
}
void other(int32_t) {}

TEST(Signals, ActionsAreKeptAndReturned) {
    const Outcome o = InChild([] {
        SIG1_action_t old{};
        const SIG1_action_t bad{note, 0, 0};
        SIG_CHECK(SIG1_Action(0, &bad, &old) == STC1_BadArgument);
        SIG_CHECK(SIG1_Action(48, &bad, nullptr) == STC1_BadArgument);
        SIG_CHECK(SIG1_Signal(48, note) == SIG1_ERROR);

        // Recorded for a signal the host lacks too; the mask is kept as given.
        const SIG1_action_t a{note, SIG1_MASK(SIG1_SIGINT), SIG1_RESTART | 0x40};
        SIG_CHECK(SIG1_Action(SIG1_SIGUSR3, &a, nullptr) == STC1_Success);
        SIG_CHECK(SIG1_Action(SIG1_SIGUSR3, nullptr, &old) == STC1_Success);
        SIG_CHECK(old.handler == note && old.mask == a.mask && old.flags == a.flags);

        SIG_CHECK(SIG1_Signal(SIG1_SIGUSR2, note) == nullptr);
        SIG_CHECK(SIG1_Signal(SIG1_SIGUSR2, other) == note);
        SIG_CHECK(SIG1_Action(SIG1_SIGUSR2, nullptr, &old) == STC1_Success);
        SIG_CHECK(old.handler == other && old.mask == 0 && old.flags == SIG1_RESETHAND);

        // Flags reach the host, all but the one-shot reset, which the
        // library keeps itself.
        SIG_CHECK((host_action(SIGUSR2).sa_flags & SA_RESETHAND) == 0);
        const SIG1_action_t flagged{note, 0, SIG1_RESTART | SIG1_NOCLDSTOP};
        SIG1_Action(SIG1_SIGCHLD, &flagged, nullptr);
        SIG_CHECK((host_action(SIGCHLD).sa_flags & (SA_RESTART | SA_NOCLDSTOP)) ==
                  (SA_RESTART | SA_NOCLDSTOP));
        SIG_CHECK(caught(SIGCHLD));
    });
    EXPECT_CLEAN(o);
}

TEST(Signals, RaiseCallsTheHandlerInTheCallingThread) {
    const Outcome o = InChild([] {
        SIG_CHECK(SIG1_Raise(SIG1_SIGUSR1) == STC1_Success); // no handler: nothing
        SIG_CHECK(SIG1_Raise(0) == STC1_BadArgument && SIG1_Raise(48) == STC1_BadArgument);
        const SIG1_action_t a{note, 0, 0};
        SIG1_Action(SIG1_SIGUSR1, &a, nullptr);
        SIG_CHECK(SIG1_Raise(SIG1_SIGUSR1) == STC1_Success);
        SIG_CHECK(calls == 1 && last_signal == SIG1_SIGUSR1);
        // A raise is not a delivery: a one-shot handler stays.
        SIG1_Signal(SIG1_SIGUSR2, note);
        SIG1_Raise(SIG1_SIGUSR2);
        SIG1_Raise(SIG1_SIGUSR2);
        SIG_CHECK(calls == 3 && last_signal == SIG1_SIGUSR2);
    });
    EXPECT_CLEAN(o);
}

// SIG1_Signal is for one delivery; the catcher stays in place, so a handler
// that re-arms itself gets every later one.
void rearm(int32_t signal) {
    note(signal);
    SIG1_Signal(signal, rearm);
}

TEST(Signals, OneShotHandlersReArmAndOtherwiseGiveWayToTheHost) {
    const Outcome rearmed = InChild([] {
        SIG1_Signal(SIG1_SIGUSR1, rearm);
        for (int i = 0; i < 3; ++i)
            raise(SIGUSR1);
        SIG_CHECK(calls == 3 && last_signal == SIG1_SIGUSR1 && caught(SIGUSR1));
    });
    EXPECT_CLEAN(rearmed);

    const Outcome once = InChild([] {
        SIG1_Signal(SIG1_SIGUSR1, note);
        raise(SIGUSR1);
        SIG_CHECK(calls == 1);
        std::fputs("after the first\n", stderr);
        raise(SIGUSR1); // the host's default: the process ends
    });
    EXPECT_TRUE(once.killed_by(SIGUSR1)) << once.describe();
    EXPECT_EQ(once.err, "after the first\n");
}

TEST(Signals, TheThreadMaskIsTheLibrarysOwnAndPerThread) {
    const Outcome o = InChild([] {
        SIG1_mask_t old = 1;
        SIG_CHECK(SIG1_ProcMask(SIG1_BLOCK, nullptr, &old) == STC1_Success && old == 0);
        const SIG1_mask_t a = SIG1_MASK(SIG1_SIGTERM) | SIG1_MASK(SIG1_SIGINT);
        const SIG1_mask_t b = SIG1_MASK(SIG1_SIGINT) | SIG1_MASK(SIG1_SIGHUP);
        SIG_CHECK(SIG1_ProcMask(SIG1_BLOCK, &a, &old) == STC1_Success && old == 0);
        SIG_CHECK(SIG1_ProcMask(SIG1_BLOCK, &b, &old) == STC1_Success && old == a);
        SIG_CHECK(SIG1_ProcMask(SIG1_UNBLOCK, &a, &old) == STC1_Success && old == (a | b));
        SIG_CHECK(SIG1_ProcMask(3, &a, &old) == STC1_BadArgument && old == SIG1_MASK(SIG1_SIGHUP));
        SIG_CHECK(SIG1_ProcMask(SIG1_SETMASK, &a, &old) == STC1_Success);
        SIG_CHECK(SIG1_ProcMask(SIG1_SETMASK, nullptr, &old) == STC1_Success && old == a);
        SIG_CHECK(!is_blocked(SIGTERM)); // the host's mask is not touched

        static SIG1_mask_t seen = 1;
        pthread_t t;
        pthread_create(
            &t, nullptr,
            [](void *) -> void * {
                SIG1_ProcMask(SIG1_BLOCK, nullptr, &seen);
                return nullptr;
            },
            nullptr);
        pthread_join(t, nullptr);
        SIG_CHECK(seen == 0);

        // A thread whose state cannot be had gets STC1_Shortage and no mask.
        pthread_create(
            &t, nullptr,
            [](void *) -> void * {
                BSS1_ThreadID(); // (the runtime ends the process without one)
                const int64_t made = wxr_test::ForEachAllocationFailure([](int64_t) {
                    const SIG1_mask_t set = SIG1_MASK(SIG1_SIGTERM);
                    SIG1_mask_t old = 7;
                    const uint32_t status = SIG1_ProcMask(SIG1_BLOCK, &set, &old);
                    if (status == STC1_Shortage) return old == 7;
                    return status == STC1_Success && old == 0;
                });
                SIG_CHECK(made >= 1);
                return nullptr;
            },
            nullptr);
        pthread_join(t, nullptr);
        SIG_CHECK(SIG1_Pending(nullptr) == STC1_SystemError);
        SIG_CHECK(SIG1_Suspend(nullptr) == STC1_SystemError);
        SIG_CHECK(SIG1_Wait(nullptr) == STC1_SystemError);
    });
    EXPECT_CLEAN(o);
}

// Which host signals have the catcher after start-up, and after a handler
// was given to SIGUSR1, for each WXR_SIG1.
TEST(Signals, OptionsSwitchClassesOff) {
    const struct {
        const char *options;
        bool segv, quit, pipe_ignored, usr1;
    } cases[] = {
        {"", true, true, true, true},
        {"-syncoff", false, true, false, true},
        {"-asyncoff", true, false, true, false},
        {"-dumpoff", false, false, true, true},
        {"-DumpOff -dumpon", true, true, true, true},
        {"  -SYNCOFF\t-bogus  -asyncoff ", false, false, false, false},
    };
    for (const auto &c : cases) {
        const Outcome o = InChild(
            [&c] {
                SIG1_query_t q;
                SIG1_Query(&q, sizeof q);
                SIG_CHECK(caught(SIGSEGV) == c.segv);
                SIG_CHECK(caught(SIGQUIT) == c.quit);
                SIG_CHECK((host_action(SIGPIPE).sa_handler == SIG_IGN) == c.pipe_ignored);
                // Asynchronous signals without a handler keep the host's action.
                SIG_CHECK(!caught(SIGUSR1) && !caught(SIGTERM) && !caught(SIGCHLD));
                const SIG1_action_t a{note, 0, 0};
                SIG1_Action(SIG1_SIGUSR1, &a, nullptr);
                SIG_CHECK(caught(SIGUSR1) == c.usr1);
            },
            {{{"WXR_SIG1", c.options}}});
        EXPECT_CLEAN(o) << "WXR_SIG1=" << c.options;
    }
}

TEST(Signals, UnknownOptionWordsAreReportedAndSkipped) {
    const Outcome o = InChild(
        [] {
            SIG1_query_t q;
            SIG1_Query(&q, sizeof q);
        },
        {{{"WXR_SIG1", "-trace -nosuch"}, {"WXR_RAS1", "ERROR"}}});
    EXPECT_CLEAN(o);
    EXPECT_TRUE(has_record(o.out, R"(wxrsgnp,\d+,"InitMemory"\) )"
                                  R"(Syntax error in WXR_SIG1: "-nosuch")"))
        << o.out;
    EXPECT_FALSE(has_record(o.out, R"(.*Syntax error in WXR_SIG1: "-trace".*)")) << o.out;
}

// With "-syncoff -trace": no catcher for the synchronous signals (SIGPIPE
// keeps the host's action), and each signal caught writes its line.
TEST(Signals, TraceLinesShowTheSignalAndItsInformation) {
    const Outcome o = InChild(
        [] {
            SIG_CHECK(!caught(SIGSEGV) && host_action(SIGPIPE).sa_handler == SIG_DFL);
            const SIG1_action_t a{note, 0, 0};
            SIG1_Action(SIG1_SIGUSR1, &a, nullptr);
            raise(SIGUSR1);
            SIG_CHECK(calls == 1);
        },
        {{{"WXR_SIG1", "-syncoff -trace"}}});
    EXPECT_CLEAN(o);
    const std::regex line("signal 10\\(SIG1_SIGUSR1=39\\) ([0-9A-F]{" +
                          std::to_string(2 * sizeof(siginfo_t)) + "})");
    std::smatch m;
    const std::vector<std::string> lines = split_lines(o.out);
    ASSERT_EQ(lines.size(), 1u) << o.out;
    ASSERT_TRUE(std::regex_match(lines[0], m, line)) << o.out;
    // si_signo, si_errno and si_code (SI_TKILL) lead the information.
    EXPECT_EQ(m[1].str().substr(0, 24), "0A00000000000000FAFFFFFF");
}

// The host's dispositions survive: the library takes over no signal that
// has no SIG1 handler, and a handled one without a region to resume in gets
// the host's action.
volatile int hup_calls = 0;
void on_hup(int) {
    hup_calls = hup_calls + 1;
}
volatile int usr2_signo = 0;
void on_usr2(int, siginfo_t *info, void *) {
    usr2_signo = info->si_signo;
}

TEST(Signals, TheHostsDispositionsSurviveInstallation) {
    const Outcome o = InChild([] {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction own = {};
        own.sa_handler = on_hup;
        struct sigaction with_information = {};
        with_information.sa_sigaction = on_usr2;
        with_information.sa_flags = SA_SIGINFO;
        sigaction(SIGTERM, &ignore, nullptr);
        sigaction(SIGCHLD, &ignore, nullptr);
        sigaction(SIGHUP, &own, nullptr);
        sigaction(SIGUSR2, &with_information, nullptr);

        SIG1_query_t q;
        SIG1_Query(&q, sizeof q);
        SIG_CHECK(host_action(SIGTERM).sa_handler == SIG_IGN);
        SIG_CHECK(host_action(SIGCHLD).sa_handler == SIG_IGN);
        SIG_CHECK(host_action(SIGHUP).sa_handler == on_hup);
        SIG_CHECK(host_action(SIGTSTP).sa_handler == SIG_DFL);
        SIG_CHECK(host_action(SIGWINCH).sa_handler == SIG_DFL);

        // The fault frames handle SIGTERM and SIGHUP; outside a region the
        // host's action still applies.
        PFM1_Thread();
        SIG_CHECK(caught(SIGTERM) && caught(SIGHUP));
        SIG_CHECK(host_action(SIGCHLD).sa_handler == SIG_IGN);
        SIG_CHECK(host_action(SIGTSTP).sa_handler == SIG_DFL);
        SIG_CHECK(host_action(SIGUSR2).sa_sigaction != on_usr2);
        raise(SIGTERM);
        raise(SIGHUP);
        raise(SIGUSR2);
        SIG_CHECK(hup_calls == 1 && usr2_signo == SIGUSR2);

        // An ignored SIGCHLD still reaps children: none is left to wait for.
        const pid_t child = fork();
        if (child == 0) _exit(0);
        SIG_CHECK(waitpid(child, nullptr, 0) == -1 && errno == ECHILD);
    });
    EXPECT_CLEAN(o);

    // A default that ends the process still does, with no flight record for
    // an asynchronous signal.
    const Outcome interrupted = InChild([] {
        PFM1_Thread();
        raise(SIGINT);
    });
    EXPECT_TRUE(interrupted.killed_by(SIGINT)) << interrupted.describe();
    EXPECT_EQ(interrupted.err, "");
}

} // namespace
