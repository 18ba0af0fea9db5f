/* SPDX-License-Identifier: Apache-2.0 */
/* A module with 64 exported entries, for lookups by name. */
#define ENTRY(n)                                                                                   \
    int bench_entry_##n(void);                                                                     \
    int bench_entry_##n(void) {                                                                    \
        return n;                                                                                  \
    }
/* Pastes a last digit of 0 to 7 onto the argument: EIGHT(4) defines bench_entry_40 to
   bench_entry_47. */
#define EIGHT(n)                                                                                   \
    ENTRY(n##0) ENTRY(n##1) ENTRY(n##2) ENTRY(n##3) ENTRY(n##4) ENTRY(n##5) ENTRY(n##6) ENTRY(n##7)
/* Eight groups of eight give 64 entries, from 10 to 87 without numbers ending in 8 or 9; the
   lookup benchmark needs bench_entry_45, from EIGHT(4). */
EIGHT(1) EIGHT(2) EIGHT(3) EIGHT(4) EIGHT(5) EIGHT(6) EIGHT(7) EIGHT(8)
