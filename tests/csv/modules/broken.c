/* SPDX-License-Identifier: Apache-2.0 */
/* A module that does not load with immediate binding: it needs a symbol that
   nothing defines. */
extern void csv_test_missing_symbol(void);

void broken_entry(void) {
    csv_test_missing_symbol();
}
