// SPDX-License-Identifier: Apache-2.0
// BSS1_GetEnv: a lookup with a default.
#include "env/internal.h"

const char *BSS1_GetEnv(const char *name, const char *default_value) {
    // The trace point of this function (unit wxrssge) goes here.
    const char *value = BSS1_LocateEnv(name);
    return value != nullptr ? value : default_value;
}
