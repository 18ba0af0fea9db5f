// SPDX-License-Identifier: Apache-2.0
// PFM1C_FaultCode: the fault code a signal becomes.
#include "sig/internal.h"

// Turns a signal number into the status PFM1C_GenericHandler raises, by scanning a constant table,
// with a default for unlisted signals.
RAS1_UNIT("wxrpffc", "1.1", "PFM1", RAS1_LIBRARY | RAS1_TOOLKIT, vzbld00);

namespace {

struct fault_t {
    int32_t signal;
    uint64_t code;
};
// SIG1_SIGINT, SIG1_SIGTERM and SIG1_SIGHUP share one code, so the raised status cannot tell them
// apart; the thread record's signal field can.
constexpr fault_t fault_table[] = {
    {SIG1_SIGINT, PFM1_FAULT_TERMINATE}, {SIG1_SIGTERM, PFM1_FAULT_TERMINATE},
    {SIG1_SIGILL, PFM1_FAULT_ILL},       {SIG1_SIGFPE, PFM1_FAULT_FPE},
    {SIG1_SIGHUP, PFM1_FAULT_TERMINATE}, {SIG1_SIGQUIT, PFM1_FAULT_QUIT},
    {SIG1_SIGSEGV, PFM1_FAULT_SEGV},
};

} // namespace

uint64_t PFM1C_FaultCode(int32_t signal) {
    RAS1_ENTRY(trace, "PFM1C_FaultCode", RAS1_MINOR);
    // Kept when no row matches, as for SIG1_SIGUSR1.
    uint64_t code = PFM1_FAULT_OTHER;
    for (const fault_t &f : fault_table)
        if (f.signal == signal) code = f.code;
    if ((WXRSG_Flags(trace) & RAS1_STATE) != 0)
        RAS1_Printf(&trace, __LINE__, "Signal %lu translated to fault code %lx\n",
                    static_cast<uint64_t>(signal), code);
    return code;
}
