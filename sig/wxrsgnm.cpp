// SPDX-License-Identifier: Apache-2.0
// SIG1_SignalName.
#include "sig/internal.h"

// Gives the table's name for a signal; a number WXRSG_InRange rejects gets entry 0, "<bad
// signal>", not null.
const char *SIG1_SignalName(int32_t signal) {
    return WXRSG_InRange(signal) ? Sig1ToName[signal] : Sig1ToName[0];
}
