/* SPDX-License-Identifier: Apache-2.0 */
/* The probe of the LTTng-UST peer. */
#define LTTNG_UST_TRACEPOINT_CREATE_PROBES
#define LTTNG_UST_TRACEPOINT_DEFINE
#include "ras_tp.h"
