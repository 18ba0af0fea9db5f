// What the formatting and utility units share.
#pragma once

#include "bss1.h"

// ---- format engine, streams and hex dump ---------------------------------

// ---- string and sorting utilities ----------------------------------------

// In-place sorts into ascending order by `compare`: an element moves before
// another only when `compare` returns 4 for it. Each takes one scratch element
// from BSS1_GetMem; Shortage leaves the table untouched. Counts below 2 do
// nothing.
uint32_t WXRSS_ShellSort(void *table, uint32_t size, int32_t count, BSS1_compare_t compare);
uint32_t WXRSS_InsertionSort(void *table, uint32_t size, int32_t count, BSS1_compare_t compare);
