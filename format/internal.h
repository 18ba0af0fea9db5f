// What the formatting and utility units share.
#pragma once

#include "bss1.h"

// ---- format engine, streams and hex dump ---------------------------------

// ---- string and sorting utilities ----------------------------------------
