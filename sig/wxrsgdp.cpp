// SPDX-License-Identifier: Apache-2.0
// SIG1C_DeleteProcess: process state lives until the process ends.
#include "sig/internal.h"

void SIG1C_DeleteProcess(void *) {}
