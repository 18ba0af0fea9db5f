// SPDX-License-Identifier: Apache-2.0
// The resource manager's messages: every step of a resource whose type
// RES1_DEBUG names, the use count error, and the notice of a new RES1_DEBUG
// value, each as its record's exact text.
#include <gtest/gtest.h>

#include "../ras/support.h"
#include "support.h"

#include <string>
#include <vector>

namespace {

using res_test::MakeIdle;
using res_test::Obj;
using res_test::Pointer;
using res_test::TestType;

// "unit function text" for each record the log holds, the line numbers and
// headers left out.
std::vector<std::string> messages(ras_test::LogFile &log) {
    return ras_test::messages(log.lines());
}

std::string id(const char *type, uint32_t handle, uint32_t state, const void *object) {
    char text[64];
    std::snprintf(text, sizeof text, "::0x%08X::%08X::", handle, state);
    return type + std::string(text) + Pointer(object);
}

class ResMessages : public testing::Test {
  protected:
    void TearDown() override {
        BSS1_ConfigSet(nullptr, "RES1_DEBUG", "", 0);
        RAS1_SetClass(nullptr, 0);
    }
};

TEST_F(ResMessages, EveryStepOfADebuggedResource) {
    const uint32_t type = TestType("RES1TEST_msg");
    ras_test::LogFile log;
    ASSERT_EQ(BSS1_ConfigSet(nullptr, "RES1_DEBUG", "res1test_MSG", 12), STC1_Success);
    Obj o;
    uint32_t h = 0;
    ASSERT_EQ(RES1_Create(&h, type, 0, &o), STC1_Success);
    void *object = nullptr;
    ASSERT_EQ(RES1_Use(h, type, &object), STC1_Success);
    ASSERT_EQ(RES1_Drop(h), STC1_Success);
    ASSERT_EQ(RES1_Destroy(h), STC1_Success);
    ASSERT_EQ(RES1_Drop(h), STC1_Success);
    const uint32_t gone = h + RES1_HANDLE_ACTIVE; // revoked: the generation moves on
    const void *record = WXRRE_Slot(res_test::Rvt(), type)->object;
    EXPECT_EQ(
        messages(log),
        (std::vector<std::string>{
            "wxrre0i set_debug " + id("RES1TEST_msg", type, 0x4, record) + ", debug active",
            "wxrrecr RES1_Create " + id("RES1TEST_msg", h, 0x08, &o) + ", created, owner=00000000",
            "wxrreus RES1_Use " + id("RES1TEST_msg", h, 0x12, &o) + ", use",
            "wxrredr RES1_Drop " + id("RES1TEST_msg", h, 0x1A, &o) + ", drop",
            "wxrre0k WXRRE_KillRCB " + id("RES1TEST_msg", h, 0x13, &o) + ", destruction scheduled",
            "wxrredr RES1_Drop " + id("RES1TEST_msg", h, 0x13, &o) + ", drop",
            "wxrre0e WXRRE_EnableRCB " + id("RES1TEST_msg", gone, 0x03, &o) +
                ", destruction underway",
            "wxrre1d WXRRE_Drop " + id("RES1TEST_msg", gone, 0x03, &o) + ", destroyed",
        }));
}

TEST_F(ResMessages, CreatedWithAnOwnerAndUseCountErrors) {
    const uint32_t type = TestType("RES1TEST_msg");
    const uint32_t plain = TestType("RES1TEST_plain");
    Obj owner, child, quiet, loud;
    const uint32_t o = MakeIdle(plain, &owner);
    const uint32_t q = MakeIdle(plain, &quiet);
    const uint32_t l = MakeIdle(plain, &loud);
    ASSERT_EQ(BSS1_ConfigSet(nullptr, "RES1_DEBUG", "RES1TEST_msg", 12), STC1_Success);
    ras_test::LogFile log;
    uint32_t c = 0;
    ASSERT_EQ(RES1_Create(&c, type, o, &child), STC1_Success);
    // A use count error is written for a debugged resource, or when tracing
    // applies to the point at all; it shows the handle before its revocation.
    RES1_Drop(q);
    RAS1_SetClass(nullptr, RAS1_ERROR);
    RES1_Drop(l);
    char owner_text[16];
    std::snprintf(owner_text, sizeof owner_text, "%08X", o);
    EXPECT_EQ(messages(log), (std::vector<std::string>{
                                 "wxrrecr RES1_Create " + id("RES1TEST_msg", c, 0x08, &child) +
                                     ", created, owner=" + owner_text,
                                 "wxrre0e WXRRE_EnableRCB " + id("RES1TEST_plain", l, 0x08, &loud) +
                                     ", use count error",
                             }));
}

TEST_F(ResMessages, ANewDebugValueIsNoticedWhenTracingApplies) {
    TestType("RES1TEST_msg");
    ras_test::LogFile log;
    RAS1_SetClass(nullptr, RAS1_ERROR);
    ASSERT_EQ(BSS1_ConfigSet(nullptr, "RES1_DEBUG", "nosuch", 6), STC1_Success);
    ASSERT_EQ(BSS1_ConfigSet(nullptr, "RES1_DEBUG", "", 0), STC1_Success);
    EXPECT_EQ(messages(log),
              (std::vector<std::string>{"wxrre0i set_debug RES1_DEBUG is now \"nosuch\", RVT=" +
                                        Pointer(res_test::Rvt())}));
}

} // namespace
