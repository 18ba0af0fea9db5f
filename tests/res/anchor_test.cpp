// SPDX-License-Identifier: Apache-2.0
// Anchors and aliases: saved addresses and storage made on first request,
// names compared exactly, removal, the refused arguments, no memory, and
// aliases through the resource manager.
#include "anc1.h"
#include "res1.h"
#include "rsn1.h"
#include "stc1.h"

#include "failalloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

namespace {

// Names unique to each test, so that cases run in one process stay apart.
class Anchors : public ::testing::Test {
  protected:
    // The result points into the string kept in texts_, so it is good for as long as the fixture
    // lives. In the test Forgetting, "gone" becomes "Forgetting/gone" with a length of 15.
    ANC1_name_t name(const char *text) {
        texts_.push_back(
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/" +
            text);
        const std::string &t = texts_.back();
        return ANC1_name_t{t.data(), 0, static_cast<int16_t>(t.size())};
    }
    // A deque's push_back leaves its existing elements where they are. In a vector, growth could
    // move a short string together with its characters, and names handed out earlier would dangle.
    std::deque<std::string> texts_; // stable addresses
};

TEST_F(Anchors, StorageIsMadeForTheFirstRequesterOnly) {
    const ANC1_name_t n = name("counters");
    void *first = nullptr, *second = nullptr;
    // Starts at a value that none of the checks expect, so the comparison below shows that the
    // call stored a reason.
    uint32_t reason = 99;
    EXPECT_EQ(ANC1_LocateCreateAnchor(n, 4096, &first, &reason), STC1_Warning);
    EXPECT_EQ(reason, RSN1_NotFound);
    ASSERT_NE(first, nullptr);
    const auto *bytes = static_cast<const unsigned char *>(first);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    // Marks the block, so that the check of byte 4095 at the end shows that none of the later
    // calls cleared or replaced it.
    std::memset(first, 0xAB, 4096);
    // The size counts just for the request that makes the block: asking for 8 bytes here still
    // gives the 4096-byte one.
    EXPECT_EQ(ANC1_LocateCreateAnchor(n, 8, &second, &reason), STC1_Success);
    EXPECT_EQ(reason, RSN1_NoError);
    EXPECT_EQ(second, first);
    EXPECT_EQ(ANC1_LocateAnchorAddress(n, &second, &reason), STC1_Success);
    EXPECT_EQ(second, first);
    // Saving under the name changes nothing.
    int other;
    EXPECT_EQ(ANC1_SaveAnchorAddress(n, &other, &reason), STC1_Duplicate);
    EXPECT_EQ(reason, RSN1_Prior);
    EXPECT_EQ(ANC1_LocateAnchorAddress(n, &second, &reason), STC1_Success);
    EXPECT_EQ(second, first);
    EXPECT_EQ(static_cast<unsigned char *>(second)[4095], 0xAB);

    // A size of 0 anchors no storage.
    const ANC1_name_t empty = name("empty");
    // Not null beforehand, so the null found after the call was written by it.
    void *address = &other;
    EXPECT_EQ(ANC1_LocateCreateAnchor(empty, 0, &address, &reason), STC1_Warning);
    EXPECT_EQ(address, nullptr);
    // Whether a name is taken depends on its entry, not on its address: the null anchored above
    // counts as present, and the 64 bytes asked for here are not made.
    EXPECT_EQ(ANC1_LocateCreateAnchor(empty, 64, &address, &reason), STC1_Success);
    EXPECT_EQ(address, nullptr);
}

TEST_F(Anchors, SavedAddressesAndExactNames) {
    int a, b, c;
    uint32_t reason;
    // The three names differ just in the case of one letter or in a missing last letter, so a
    // comparison that folds case or stops at the shorter length would mix them up.
    const ANC1_name_t upper = name("Agent"), lower = name("agent"), prefix = name("agen");
    EXPECT_EQ(ANC1_SaveAnchorAddress(upper, &a, &reason), STC1_Success);
    EXPECT_EQ(reason, RSN1_NoError);
    EXPECT_EQ(ANC1_SaveAnchorAddress(lower, &b, &reason), STC1_Success);
    EXPECT_EQ(ANC1_SaveAnchorAddress(prefix, &c, &reason), STC1_Success);
    EXPECT_EQ(ANC1_SaveAnchorAddress(lower, &c, &reason), STC1_Duplicate);
    EXPECT_EQ(reason, RSN1_Prior);
    void *found;
    EXPECT_EQ(ANC1_LocateAnchorAddress(upper, &found, &reason), STC1_Success);
    EXPECT_EQ(found, &a);
    EXPECT_EQ(ANC1_LocateAnchorAddress(lower, &found, &reason), STC1_Success);
    EXPECT_EQ(found, &b);
    EXPECT_EQ(ANC1_LocateAnchorAddress(prefix, &found, &reason), STC1_Success);
    EXPECT_EQ(found, &c);
    // The name is counted: bytes after its length do not belong to it.
    ANC1_name_t shorter = upper; // ".../Agen"
    // The pointer still leads to "Agent", but the count now ends at "Agen". That matches neither
    // "Agent", which is longer, nor the saved "agen", which differs in case.
    shorter.length = static_cast<int16_t>(shorter.length - 1);
    EXPECT_EQ(ANC1_LocateAnchorAddress(shorter, &found, &reason), STC1_NotThere);
    EXPECT_EQ(reason, RSN1_NotFound);
    EXPECT_EQ(found, nullptr);
    // The empty name is a name like any other.
    const ANC1_name_t none{"", 0, 0};
    // The empty name carries no test prefix and so is shared by the whole process. The checks are
    // skipped if the save does not succeed, and the forget at the end frees the name again.
    if (ANC1_SaveAnchorAddress(none, &a, &reason) == STC1_Success) {
        EXPECT_EQ(ANC1_LocateAnchorAddress(none, &found, &reason), STC1_Success);
        EXPECT_EQ(found, &a);
        EXPECT_EQ(ANC1_ForgetAnchorAddress(none, &reason), STC1_Success);
    }
}

TEST_F(Anchors, Forgetting) {
    const ANC1_name_t n = name("gone");
    void *address;
    uint32_t reason;
    ASSERT_EQ(ANC1_LocateCreateAnchor(n, 100, &address, &reason), STC1_Warning);
    EXPECT_EQ(ANC1_ForgetAnchorAddress(n, &reason), STC1_Success);
    EXPECT_EQ(reason, RSN1_NoReason);
    EXPECT_EQ(ANC1_LocateAnchorAddress(n, &address, &reason), STC1_NotThere);
    // Forgetting is not idempotent in its answer: the second call reports that the name is
    // missing.
    EXPECT_EQ(ANC1_ForgetAnchorAddress(n, &reason), STC1_NotThere);
    EXPECT_EQ(reason, RSN1_NotFound);
    // The name can be anchored anew.
    EXPECT_EQ(ANC1_LocateCreateAnchor(n, 100, &address, &reason), STC1_Warning);
    EXPECT_EQ(ANC1_ForgetAnchorAddress(n, nullptr), STC1_Success);
}

TEST_F(Anchors, RefusedArguments) {
    ANC1_name_t negative = name("negative");
    negative.length = -1;
    const ANC1_name_t no_text{nullptr, 0, 5};
    // Points at itself merely to be non-null, so that the first refused call can be seen to clear
    // it.
    void *address = &address;
    uint32_t reason = 0;
    int value;
    for (const ANC1_name_t &bad : {negative, no_text}) {
        EXPECT_EQ(ANC1_SaveAnchorAddress(bad, &value, &reason), STC1_BadArgument);
        EXPECT_EQ(reason, RSN1_Length);
        EXPECT_EQ(ANC1_LocateAnchorAddress(bad, &address, &reason), STC1_BadArgument);
        EXPECT_EQ(address, nullptr);
        EXPECT_EQ(ANC1_LocateCreateAnchor(bad, 16, &address, &reason), STC1_BadArgument);
        EXPECT_EQ(reason, RSN1_Length);
        EXPECT_EQ(ANC1_ForgetAnchorAddress(bad, &reason), STC1_BadArgument);
    }
    // Sizes whose block would wrap around are refused, and nothing is
    // anchored.
    const ANC1_name_t n = name("huge");
    // The block has to hold more than the requested bytes. With this 21-character name, the last
    // size plus the name comes to exactly UINT64_MAX, so one further byte would wrap the sum to 0
    // and a tiny block could pass for a huge one.
    for (uint64_t size : {UINT64_MAX, UINT64_MAX - 40, UINT64_MAX - uint64_t(n.length)}) {
        EXPECT_EQ(ANC1_LocateCreateAnchor(n, size, &address, &reason), STC1_BadArgument) << size;
        EXPECT_EQ(reason, RSN1_Size);
        EXPECT_EQ(address, nullptr);
        EXPECT_EQ(ANC1_LocateAnchorAddress(n, &address, &reason), STC1_NotThere);
    }
    EXPECT_EQ(ANC1_Initialize(), 0u);
    EXPECT_EQ(ANC1_Terminate(), 0u);
}

TEST_F(Anchors, RunningOutOfMemory) {
    ANC1_Initialize(); // the component's state, once per process
    const ANC1_name_t created = name("created"), saved = name("saved");
    int value;
    const int64_t n = wxr_test::ForEachAllocationFailure([&](int64_t) {
        void *address = nullptr;
        uint32_t reason = 0;
        const uint32_t status = ANC1_LocateCreateAnchor(created, 256, &address, &reason);
        // The order of the tests matters: the lookup overwrites both reason and address, so what
        // the failed call left in them is compared first.
        if (status == STC1_Shortage)
            return reason == RSN1_Storage && address == nullptr &&
                   ANC1_LocateAnchorAddress(created, &address, &reason) == STC1_NotThere;
        // Success would be wrong here, as it would mean that an earlier failed attempt had left
        // the name anchored.
        return status == STC1_Warning && address != nullptr;
    });
    // With no allocation failed, the shortage branch above would pass without having run.
    EXPECT_GE(n, 1);
    // Saving needs storage too, for the entry itself, although the address belongs to the caller.
    const int64_t m = wxr_test::ForEachAllocationFailure([&](int64_t) {
        uint32_t reason = 0;
        void *address = nullptr;
        const uint32_t status = ANC1_SaveAnchorAddress(saved, &value, &reason);
        if (status == STC1_Shortage)
            return reason == RSN1_Storage &&
                   ANC1_LocateAnchorAddress(saved, &address, &reason) == STC1_NotThere;
        return status == STC1_Success;
    });
    EXPECT_GE(m, 1);
}

TEST(Aliases, ReserveConvertRelease) {
    int value;
    uint32_t handle = 0;
    ASSERT_EQ(ANC1_ReserveAlias(&handle, &value), STC1_Success);
    EXPECT_NE(handle, 0u);
    void *found = nullptr;
    EXPECT_EQ(ANC1_ConvertAlias(handle, &found), STC1_Success);
    EXPECT_EQ(found, &value);
    EXPECT_EQ(ANC1_ConvertAlias(handle, &found), STC1_Success); // no use is kept
    // The two conversions above hold nothing back, so the handle is dead as soon as this returns.
    EXPECT_EQ(ANC1_ReleaseAlias(handle), STC1_Success);
    EXPECT_EQ(ANC1_ConvertAlias(handle, &found), STC1_NotThere);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(ANC1_ReleaseAlias(handle), STC1_NotThere);
    EXPECT_EQ(ANC1_ConvertAlias(0, &found), STC1_NotThere);
    EXPECT_EQ(ANC1_ReserveAlias(nullptr, &value), STC1_BadArgument);
}

TEST(Aliases, AHandleOfAnotherTypeIsLeftAlone) {
    uint32_t type = 0, other = 0;
    // The type has no destructor, since its object is a plain local; 11 is the length of the name.
    ASSERT_EQ(RES1_Register(&type, nullptr, "anchor test", 11), STC1_Success);
    int value;
    ASSERT_EQ(RES1_Create(&other, type, 0, &value), STC1_Success);
    void *found = &found;
    EXPECT_EQ(ANC1_ConvertAlias(other, &found), STC1_Authority);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(ANC1_ReleaseAlias(other), STC1_Authority);
    void *object = nullptr;
    // The handle still works under its own type, so the refused release did not destroy the
    // resource.
    EXPECT_EQ(RES1_Use(other, type, &object), STC1_Success);
    EXPECT_EQ(object, &value);
    // Two uses are held here, the creator's and the one just taken. This gives back one, the
    // destroy then waits for the other, and the last drop completes it.
    RES1_Drop(other);
    RES1_Destroy(other);
    RES1_Drop(other);
}

} // namespace
