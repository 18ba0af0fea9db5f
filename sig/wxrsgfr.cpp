// SPDX-License-Identifier: Apache-2.0
// The flight recorder: before a fault or a dump signal ends the process, the
// cause and the last lines of the service log go to standard error and to
// the log itself, so that something readable is left next to the core file.
// It runs in signal context: write(2) only, texts built on the stack, the
// capture ring read without its lock (ras/wxrrafr).
#include "sig/internal.h"
#include "ras/internal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

// How many of the log's last lines a record shows.
constexpr uint32_t flight_lines = 32;

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// Standard error, and the log when it is elsewhere.
template <typename Write> void to_both(Write write) {
    write(STDERR_FILENO);
    const int log = WXRRA_OutputDescriptor();
    if (log >= 0 && log != STDERR_FILENO) write(log);
}

bool has_address(const WXRSG_delivery_t &d) {
    if (d.info == nullptr || d.info->si_code <= 0) return false;
    return d.host == SIGSEGV || d.host == SIGBUS || d.host == SIGILL || d.host == SIGFPE ||
           d.host == SIGTRAP;
}

} // namespace

void WXRSG_FlightRecord(const WXRSG_delivery_t &d) {
    const SIG1C_sab_t *sab = std::atomic_ref(SIG1CSAB).load(std::memory_order_acquire);
    if (sab != nullptr && sab->flight_off != 0) return;

    WXRSG_Line<256> cause;
    cause.text("****** fatal signal ").text(Sig1ToName[d.signal]).text("(").decimal(d.signal);
    cause.text(":").decimal(d.host).text(")");
    if (has_address(d)) {
        cause.text(", address 0x").hex(reinterpret_cast<uintptr_t>(d.info->si_addr));
    } else if (d.info != nullptr && d.info->si_code <= 0) {
        cause.text(", sent by process ").decimal(d.info->si_pid);
    }
    // The thread's number as log records show it, when the library knows it
    // (asking for it here could allocate), and the host's thread id.
    const auto tid = static_cast<int64_t>(syscall(SYS_gettid));
    if (WXRSG_Thread.number != 0)
        cause.text(", thread ").hex(WXRSG_Thread.number).text(" (tid ").decimal(tid).text(")");
    else
        cause.text(", tid ").decimal(tid);
    if (d.outcome == WXRSG_outcome::host_held) cause.text(", in a library lock");
    cause.text(" ******\n");

    to_both([&](int fd) {
        write_all(fd, cause.view());
        WXRRA_WriteCapture(fd, flight_lines);
        write_all(fd, "****** end of flight record ******\n");
    });
}

void WXRSG_WriteFatal(std::string_view text) {
    to_both([&](int fd) { write_all(fd, text); });
}
