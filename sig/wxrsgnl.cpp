// SPDX-License-Identifier: Apache-2.0
// SIG1_Signal: a handler for one delivery.
#include "sig/internal.h"

SIG1_handler_t SIG1_Signal(int32_t signal, SIG1_handler_t handler) {
    const SIG1_action_t action{handler, 0, SIG1_RESETHAND};
    SIG1_action_t old{};
    if (SIG1_Action(signal, &action, &old) != STC1_Success) return SIG1_ERROR;
    return old.handler;
}
