#include <gtest/gtest.h>
#include "bss1.h"
TEST(Placeholder, Builds) { EXPECT_EQ(BSS1_ThreadID(), BSS1_ThreadID()); }
