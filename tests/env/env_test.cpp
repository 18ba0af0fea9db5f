// SPDX-License-Identifier: Apache-2.0
// The environment store, environment files and evaluation.
#include <gtest/gtest.h>

#include "bss1.h"
#include "env/internal.h"
#include "failalloc.h"
#include "runtime/internal.h"
#include "tempdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The helpers and tests here reach the store through this block. WXRSS_ calls on it are made while
// holding its store_lock, BSS1_ calls without it, so a guard has to go out of scope before a BSS1_
// call follows.
WXRSS_cvt_t *cvt() {
    return WXRSS_LocateCVT("envtest", __LINE__);
}

// Building a std::string from a null pointer is undefined, so an absent value becomes the text
// "(null)" and can be compared and printed like any other.
std::string text_of(const char *p) {
    return p != nullptr ? std::string(p) : std::string("(null)");
}

using wxr_test::TempDir;

// The guard is held for the whole load, nested includes too, and released on return, so callers
// can read the values back through BSS1_LocateEnv straight away.
WXRSS_loaded load(const std::string &file) {
    WXRSS_LockGuard guard(cvt()->store_lock);
    return WXRSS_VarLoad(cvt(), file.c_str(), WXRSS_load::file);
}

// The result is malloc storage that the caller owns, or null if there is no text. It is copied
// before it is freed, and free accepts the null.
std::string evaluate(const std::string &text) {
    WXRSS_LockGuard guard(cvt()->store_lock);
    char *result = WXRSS_EvaluateString(cvt(), text.data(), text.size());
    std::string out = text_of(result);
    std::free(result);
    return out;
}

// A length of UINT64_MAX tells BSS1_SetEnv to measure the text up to its NUL. ASSERT_EQ leaves
// only this helper when it fails; the calling test carries on.
void set(const char *name, const char *value) {
    ASSERT_EQ(BSS1_SetEnv(name, UINT64_MAX, value, UINT64_MAX), 1) << name;
}

// The store lives as long as the process, and a test run earlier may have left another reference
// character or an empty one, so tests that rely on & set it again themselves.
void ampersand() {
    set("WXR_VARPREFIX", "&");
}

// ---- names and hashing ----------------------------------------------------

TEST(EnvNames, SyntaxAndModifiers) {
    WXRSS_cvt_t *c = cvt();
    WXRSS_LockGuard guard(c->store_lock);
    int32_t modifier = -1;
    WXRSS_var_t *e = WXRSS_VarFind(c, "wxr_names", 0, &modifier, WXRSS_find::or_create);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "WXR_NAMES");
    EXPECT_EQ(e->name_length, 9u);
    EXPECT_EQ(modifier, WXRSS_MOD_NONE);

    // Blanks, tabs and line ends round the name, and blanks round a closing modifier, do not
    // count, nor does case. A single closing ':' or '?' is reported as the modifier and is not
    // part of the name, so all rows lead to the same entry.
    struct row {
        const char *name;
        int32_t modifier;
    } same[] = {{" \tWXR_NAMES \r\n", WXRSS_MOD_NONE}, {"WXR_NAMES", WXRSS_MOD_NONE},
                {"Wxr_Names:", WXRSS_MOD_REPLACE},     {"WXR_NAMES ?", WXRSS_MOD_TEXT},
                {"WXR_NAMES : ", WXRSS_MOD_REPLACE},   {"  WXR_NAMES?\n", WXRSS_MOD_TEXT}};
    for (const row &r : same) {
        EXPECT_EQ(WXRSS_VarFind(c, r.name, 0, &modifier, WXRSS_find::or_create), e) << r.name;
        EXPECT_EQ(modifier, r.modifier) << r.name;
    }

    // Taken before the invalid names are tried with or_create, so that an entry left behind by a
    // refused name would show in the count.
    const uint32_t entries = c->entry_count;
    // Refused are blanks inside a name, a leading modifier character, two modifiers in a row,
    // characters such as '=' and '$', and names with nothing left once the blanks are gone.
    const char *invalid[] = {"WXR NAMES", ":WXR_NAMES", "WXR_NAMES::", "WXR_NAMES:?", "",  "   ",
                             "A=B",       "A$",         "A :B",        "A: B",        "?", "A:B C"};
    for (const char *name : invalid) {
        EXPECT_EQ(WXRSS_VarFind(c, name, 0, nullptr, WXRSS_find::or_create), nullptr)
            << '"' << name << '"';
    }
    EXPECT_EQ(c->entry_count, entries) << "invalid names create nothing";

    // A colon followed by more of the name belongs to the name; only a closing one is a modifier.
    // So "x:y" makes the entry X:Y without a modifier, and "X:Y?" finds that entry with the text
    // modifier.
    WXRSS_var_t *colon = WXRSS_VarFind(c, "x:y", 0, &modifier, WXRSS_find::or_create);
    ASSERT_NE(colon, nullptr);
    EXPECT_STREQ(colon->name, "X:Y");
    EXPECT_EQ(modifier, WXRSS_MOD_NONE);
    EXPECT_EQ(WXRSS_VarFind(c, "X:Y?", 0, &modifier, WXRSS_find::or_create), colon);
    EXPECT_EQ(modifier, WXRSS_MOD_TEXT);
    EXPECT_NE(WXRSS_VarFind(c, "X", 0, nullptr, WXRSS_find::or_create), colon);
    // An explicit length ends the name even without a NUL.
    EXPECT_EQ(WXRSS_VarFind(c, "WXR_NAMESXYZ", 9, nullptr, WXRSS_find::or_create), e);
    // WXRSS_find::only looks up without creating, so a name not used before gives null.
    EXPECT_EQ(WXRSS_VarFind(c, "NEVER_NAMED", 0, nullptr, WXRSS_find::only), nullptr);
}

// Checks the hash on values worked out by hand, then the two structures that lead to an entry: the
// chain, grouped by bucket, and the name index. Both have to agree with the counters kept in the
// control block.
TEST(EnvNames, HashBucketsAndChainOrder) {
    WXRSS_cvt_t *c = cvt();
    WXRSS_LockGuard guard(c->store_lock);
    // h("A") = 3; h("AB") = ((3 >> 1) ^ 0x4000) + 5 = 16390, 16390 % 257 = 199;
    // h("A:B") ignores the modifier character.
    EXPECT_EQ(WXRSS_VarFind(c, "a", 0, nullptr, WXRSS_find::or_create)->bucket, 3);
    EXPECT_EQ(WXRSS_VarFind(c, "AB", 0, nullptr, WXRSS_find::or_create)->bucket, 199);
    EXPECT_EQ(WXRSS_VarFind(c, "A:B", 0, nullptr, WXRSS_find::or_create)->bucket, 199);
    // Bit 0x20 set: h stays before the weight is added. h("Z9") = 103 = 0x67,
    // then + 157 = 260, 260 % 257 = 3.
    EXPECT_EQ(WXRSS_VarFind(c, "z9", 0, nullptr, WXRSS_find::or_create)->bucket, 3);

    // With 257 buckets, 1,000 names put at least four into some bucket, so the checks below meet
    // real collisions.
    for (int i = 0; i < 1000; ++i)
        ASSERT_NE(WXRSS_VarFind(c, ("CHAIN_" + std::to_string(i)).c_str(), 0, nullptr,
                                WXRSS_find::or_create),
                  nullptr);
    // Each bucket's members stand together in the chain, from its first entry.
    uint32_t total = 0, buckets = 0;
    // Counts the members of a bucket wherever they stand in the chain. The loop after it counts
    // only the unbroken run from the bucket's first entry; a member linked in at the wrong place
    // makes the run shorter than this count.
    std::vector<int> seen(WXRSS_BUCKETS, 0);
    for (WXRSS_var_t *e = c->chain; e != nullptr; e = e->next) {
        ++total;
        ++seen[e->bucket];
    }
    for (uint32_t b = 0; b < WXRSS_BUCKETS; ++b) {
        int run = 0;
        for (WXRSS_var_t *e = c->buckets[b]; e != nullptr && e->bucket == b; e = e->next)
            ++run;
        EXPECT_EQ(run, seen[b]) << "bucket " << b;
        // An empty bucket has a null head, so its run is 0, and it is left out of bucket_count.
        if (c->buckets[b] != nullptr) ++buckets;
    }
    EXPECT_EQ(total, c->entry_count);
    EXPECT_EQ(buckets, c->bucket_count);
    // The index that finds them holds every entry, and finds each whatever
    // the case of the name asked for.
    ASSERT_NE(c->name_index, nullptr);
    EXPECT_EQ(c->name_index->count, c->entry_count);
    for (int i = 0; i < 1000; ++i) {
        const std::string upper = "CHAIN_" + std::to_string(i),
                          lower = "chain_" + std::to_string(i);
        WXRSS_var_t *e = WXRSS_VarFind(c, upper.c_str(), 0, nullptr, WXRSS_find::only);
        ASSERT_NE(e, nullptr) << upper;
        EXPECT_EQ(WXRSS_VarFind(c, lower.c_str(), 0, nullptr, WXRSS_find::only), e);
        EXPECT_EQ(e->name, upper);
    }
    // Names that differ by one character, in every position, and only in
    // characters whose case folding is alike: all apart.
    const std::vector<std::string> near = {"X.1",
                                           "X-1",
                                           "X_1",
                                           "X:1",
                                           "X?1",
                                           "X01",
                                           "X11",
                                           "A-B-C-D-E",
                                           "A.B.C.D.E",
                                           "A_B_C_D_E",
                                           "A:B:C:D:E",
                                           "LONGER_THAN_EIGHT_0",
                                           "LONGER_THAN_EIGHT_1",
                                           "LONGER-THAN_EIGHT_0"};
    std::vector<WXRSS_var_t *> made;
    for (const std::string &name : near)
        made.push_back(WXRSS_VarFind(c, name.c_str(), 0, nullptr, WXRSS_find::or_create));
    // Compares each entry with those made before it, 91 pairs for the 14 names, so two names that
    // fell together on one entry would be caught.
    for (size_t i = 0; i < near.size(); ++i) {
        ASSERT_NE(made[i], nullptr) << near[i];
        EXPECT_EQ(made[i]->name, near[i]);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(made[i], made[j]) << near[i] << " and " << near[j];
    }
}

// Growing the index is allowed to fail. The entry must then go into the table as it stands, and
// the next insertion tries to grow again.
TEST(EnvNames, AnIndexThatCannotGrowStillTakesEntries) {
    WXRSS_cvt_t *c = cvt();
    WXRSS_LockGuard guard(c->store_lock);
    // Up to the point where the next entry would grow the index.
    for (int i = 0;
         c->name_index == nullptr || (c->name_index->count + 1) * 2 <= c->name_index->mask + 1; ++i)
        ASSERT_NE(WXRSS_VarFind(c, ("GROW_" + std::to_string(i)).c_str(), 0, nullptr,
                                WXRSS_find::or_create),
                  nullptr);
    // The loop above stops when one more entry would fill over half of the slots. With 16 slots,
    // for example, it goes on at 7 entries, since (7 + 1) * 2 = 16 still fits, and stops at 8,
    // since 18 does not.
    WXRSS_name_index_t *before = c->name_index;
    const uint64_t slots = before->mask + 1;
    // Makes the allocation counted as 0 fail, the first one of the call that follows. Disarm ends
    // this and tells whether a failure really took place.
    wxr_test::FailAllocation(0);
    WXRSS_var_t *e = WXRSS_VarFind(c, "GROW_PAST", 0, nullptr, WXRSS_find::or_create);
    EXPECT_TRUE(wxr_test::Disarm()) << "the index tried to grow";
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(c->name_index, before) << "it stays as it was, fuller";
    EXPECT_EQ(WXRSS_VarFind(c, "grow_past", 0, nullptr, WXRSS_find::only), e);
    // The next entry grows it.
    ASSERT_NE(WXRSS_VarFind(c, "GROW_AFTER", 0, nullptr, WXRSS_find::or_create), nullptr);
    EXPECT_EQ(c->name_index->mask + 1, 2 * slots);
    // Found again after the move to the larger table, so the entry taken while the index could not
    // grow was carried over with the rest.
    EXPECT_EQ(WXRSS_VarFind(c, "GROW_PAST", 0, nullptr, WXRSS_find::only), e);
    EXPECT_EQ(c->name_index->count, c->entry_count);
}

// ---- precedence, values and caching --------------------------------------

TEST(EnvStore, HostValuesAreProtectedUnlessTheNameCarriesAColon) {
    // Has to come before the first lookup of the name, because that lookup creates the entry and
    // so decides whether it holds a host value.
    setenv("WXRT_HOST", "from-host", 1);
    EXPECT_STREQ(BSS1_LocateEnv("wxrt_host"), "from-host");
    // Without the colon the store keeps the host value, the process
    // environment follows the assignment.
    EXPECT_EQ(BSS1_SetEnv("WXRT_HOST", UINT64_MAX, "set", UINT64_MAX), 1);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_HOST"), "from-host");
    EXPECT_STREQ(getenv("WXRT_HOST"), "set");
    // BSS1_PutEnv reports success as 0, while BSS1_SetEnv reports it as 1. The literal may be
    // handed over because it lasts as long as the process.
    EXPECT_EQ(BSS1_PutEnv(const_cast<char *>("WXRT_HOST=put")), 0);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_HOST"), "from-host");

    TempDir dir;
    load(dir.write("a.env", "WXRT_HOST=file\n"));
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_HOST"), "from-host");
    // In ":=" the colon closes the name and is read as the replace modifier, which lets the file
    // override the host value that the plain "=" above left alone.
    load(dir.write("b.env", "WXRT_HOST:=file\n"));
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_HOST"), "file");

    setenv("WXRT_HOST2", "h2", 1);
    EXPECT_EQ(BSS1_SetEnv("WXRT_HOST2:", UINT64_MAX, "mine", UINT64_MAX), 1);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_HOST2"), "mine");
    EXPECT_STREQ(getenv("WXRT_HOST2:"), "mine") << "the name is given as written";
    // Entries read the process environment only when they are created.
    setenv("WXRT_HOST2", "later", 1);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_HOST2"), "mine");
}

TEST(EnvStore, SetEnvLengthsAndInvalidNames) {
    // Both lengths end inside their texts: 8 characters give WXRT_LEN, 5 give value. Neither text
    // needs a NUL at that place.
    EXPECT_EQ(BSS1_SetEnv("WXRT_LEN_ABC", 8, "valueXYZ", 5), 1);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_LEN"), "value");
    EXPECT_STREQ(getenv("WXRT_LEN"), "value");
    // Zero means different things for the two lengths: for the name it means measure up to the
    // NUL, for the value it means the empty text. The variable stays defined, with "" and not
    // null.
    EXPECT_EQ(BSS1_SetEnv("WXRT_LEN", 0, "x", 0), 1);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_LEN"), "");
    EXPECT_EQ(BSS1_SetEnv("BAD NAME", UINT64_MAX, "x", UINT64_MAX), 0);
    EXPECT_EQ(BSS1_SetEnv(nullptr, UINT64_MAX, "x", UINT64_MAX), 0);
    EXPECT_EQ(BSS1_LocateEnv("BAD NAME"), nullptr);
    // The default is given back for a name that is not valid just as for one without a value, and
    // a null default comes back as null.
    EXPECT_STREQ(BSS1_GetEnv("BAD NAME", "dflt"), "dflt");
    EXPECT_STREQ(BSS1_GetEnv("WXRT_NEVER_SET", "dflt"), "dflt");
    EXPECT_EQ(BSS1_GetEnv("WXRT_NEVER_SET", nullptr), nullptr);
    // A null text, a text without '=' and one with an invalid name are refused with 1.
    EXPECT_EQ(BSS1_PutEnv(nullptr), 1);
    EXPECT_EQ(BSS1_PutEnv(const_cast<char *>("no equal sign")), 1);
    EXPECT_EQ(BSS1_PutEnv(const_cast<char *>("BAD NAME=x")), 1);
    char text[] = "WXRT_PUT = spaced value";
    EXPECT_EQ(BSS1_PutEnv(text), 0);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_PUT"), "spaced value");
}

TEST(EnvStore, SetEnvLengthsThatWouldWrapAreRefused) {
    // A value from the process environment is kept by the store, so the
    // text for the process environment is the only copy made: its size
    // (name, '=', value, NUL) must not wrap.
    setenv("WXRT_WH", "host", 1);
    const uint64_t n = std::strlen("WXRT_WH");
    // The two names take different paths: WXRT_WH has a host value that the store keeps, WXRT_WP
    // has no value yet, so there the store needs a copy of its own as well.
    for (const char *name : {"WXRT_WH", "WXRT_WP"}) {
        // The size needed is n + 1 + length + 1 with n = 7. The first two lengths wrap to 7 and 6,
        // far too small for the copy. The last two give UINT64_MAX and UINT64_MAX - 1, which do
        // not wrap by themselves but would if rounded up to a multiple of 8.
        for (const uint64_t length :
             {UINT64_MAX - 1, UINT64_MAX - 2, UINT64_MAX - 2 - n, UINT64_MAX - 3 - n}) {
            EXPECT_EQ(BSS1_SetEnv(name, UINT64_MAX, "v", length), 0) << name << ' ' << length;
        }
        // Only UINT64_MAX stands for a length to be measured. One less is taken as a real length
        // and refused.
        EXPECT_EQ(BSS1_SetEnv(name, UINT64_MAX - 1, "v", 1), 0) << name;
    }
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_WH"), "host");
    EXPECT_STREQ(getenv("WXRT_WH"), "host");
    // A refused assignment leaves no trace on either side, and the name can still be assigned
    // normally afterwards.
    EXPECT_EQ(BSS1_LocateEnv("WXRT_WP"), nullptr);
    EXPECT_EQ(getenv("WXRT_WP"), nullptr);
    EXPECT_EQ(BSS1_SetEnv("WXRT_WP", UINT64_MAX, "v", 1), 1);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_WP"), "v");
}

TEST(EnvStore, NoMemoryForAssignments) {
    // Texts this long come from the heap, not from a chunk of process
    // storage. Blocks of process storage that large are not linked anywhere:
    // one made by a run whose text then went unused (putenv failed) is never
    // freed by design, which the leak checker cannot tell from a leak.
    const std::string big(10000, 'm');
    // Allocations that these two calls may make on first use happen here, before failures are
    // counted in the loop.
    BSS1_ThreadID();
    EXPECT_EQ(BSS1_LocateEnv("WXRT_OOM_SET"), nullptr);
    int64_t n = 0;
    // Run n lets allocation number n fail, counting from 0, and the loop ends with the first run
    // that needs no more than n allocations. So each allocation in the call fails once. A new name
    // for each run keeps an earlier value from hiding a missing one.
    for (;; ++n) {
        const std::string name = "WXRT_OOM_SET" + std::to_string(n);
        wxr_test::FailAllocation(n);
        const int32_t r = BSS1_SetEnv(name.c_str(), UINT64_MAX, big.c_str(), UINT64_MAX);
        const bool failed = wxr_test::Disarm();
        // Read only after Disarm, so the lookup itself cannot be the one that runs out of memory.
        const std::string now = text_of(BSS1_LocateEnv(name.c_str()));
        if (!failed) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(now, big);
            break;
        }
        EXPECT_EQ(r, 0) << n;
        // The store and the process environment are assigned in separate steps, so a failed call
        // may have done one of them. The value is then absent or whole, never a part of it.
        EXPECT_TRUE(now == "(null)" || now == big) << n;
    }
    // At least one run must have failed, or the loop has proved nothing about failures.
    EXPECT_GE(n, 1);

    for (n = 0;; ++n) {
        const std::string line = "WXRT_OOM_PUT" + std::to_string(n) + "=" + big;
        // The text is made before the failure is armed, so its storage is not among the counted
        // allocations.
        auto *text = static_cast<char *>(BSS1_ProcessStg(line.size() + 1, BSS1_STG_UNALIGNED));
        std::memcpy(text, line.c_str(), line.size() + 1);
        wxr_test::FailAllocation(n);
        const int32_t r = BSS1_PutEnv(text);
        const bool failed = wxr_test::Disarm();
        const std::string now =
            text_of(BSS1_LocateEnv(("WXRT_OOM_PUT" + std::to_string(n)).c_str()));
        if (!failed) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(now, big);
            break;
        }
        EXPECT_EQ(r, 1) << n;
    }
}

TEST(EnvStore, AValueWhoseEvaluationRanShortIsNotKept) {
    ampersand();
    const std::string a(3000, 'a');
    set("WXRT_NC_A", a.c_str());
    char program[256];
    const uint64_t length = BSS1_Info(BSS1_INFO_SYSPGM, program, sizeof program);
    struct row {
        const char *name;
        const char *text;
        std::string value;
    } rows[] = {{"WXRT_NC_PLAIN", "one", "one"},
                {"WXRT_NC_REF", "<&WXRT_NC_A|&WXRT_NC_A>", "<" + a + "|" + a + ">"},
                {"WXRT_NC_INFO", "[&SYSPGM]", "[" + std::string(program, length) + "]"}};
    for (const row &r : rows) {
        int64_t n = 0;
        for (;; ++n) {
            set(r.name, r.text); // a new text: the value is computed at the next reading
            wxr_test::FailAllocation(n);
            const char *value = BSS1_LocateEnv(r.name);
            const bool failed = wxr_test::Disarm();
            const std::string first = text_of(value);
            // The reading with the failure may have given a shortened value. If that had been
            // cached as the current one, this second reading, which has memory again, would return
            // it too; it has to compute the full value instead.
            EXPECT_EQ(text_of(BSS1_LocateEnv(r.name)), r.value) << r.name << " after failure " << n;
            if (!failed) {
                EXPECT_EQ(first, r.value) << r.name;
                break;
            }
        }
        EXPECT_GE(n, 1) << r.name;
    }
}

TEST(EnvStore, AlternativesTakeTheFirstWithAValue) {
    set("WXRT_C", "c");
    // '=' separates alternative names, tried from left to right. WXRT_A and WXRT_B have no value
    // at this point, so the third decides.
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_A=WXRT_B=WXRT_C"), "c");
    // An alternative that is not a valid name is passed over and does not end the search.
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_A= bad name =WXRT_C"), "c");
    set("WXRT_B", "");
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_A=WXRT_B=WXRT_C"), "") << "the empty text counts";
    EXPECT_EQ(BSS1_LocateEnv("WXRT_A=WXRT_D"), nullptr);
    EXPECT_EQ(BSS1_LocateEnv("="), nullptr);
}

TEST(EnvStore, AReusedNameBufferFindsWhatItNowHolds) {
    ampersand();
    set("WXRT_HINT_A", "a");
    set("WXRT_HINT_B", "&WXRT_HINT_A-b");
    // The same address is passed with changing contents. A lookup that recognised a name by its
    // pointer alone would return the entry found before.
    char name[32] = "WXRT_HINT_A";
    EXPECT_STREQ(BSS1_LocateEnv(name), "a");
    EXPECT_STREQ(BSS1_LocateEnv(name), "a");
    std::strcpy(name, "wxrt_hint_b");
    EXPECT_STREQ(BSS1_LocateEnv(name), "a-b");
    std::strcpy(name, "WXRT_HINT_B?");
    EXPECT_STREQ(BSS1_LocateEnv(name), "&WXRT_HINT_A-b");
    // A beginning of the names seen so far, and further down a name one character longer than one
    // of them: neither may match, so the whole length has to be compared.
    std::strcpy(name, "WXRT_HINT");
    EXPECT_EQ(BSS1_LocateEnv(name), nullptr);
    std::strcpy(name, "WXRT_HINT_A=X");
    EXPECT_STREQ(BSS1_LocateEnv(name), "a");
    std::strcpy(name, "WXRT_HINT_AB");
    EXPECT_EQ(BSS1_LocateEnv(name), nullptr);
}

TEST(EnvStore, ValuePointersKeepTheirTexts) {
    ampersand();
    set("WXRT_P", "one");
    // Callers may keep value pointers. A later assignment must give the entry a new text and
    // neither overwrite nor free the old one, which is why this pointer still reads "one" below.
    const char *first = BSS1_LocateEnv("WXRT_P");
    set("WXRT_P", "two");
    EXPECT_STREQ(first, "one");
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_P"), "two");

    set("WXRT_R", "[&WXRT_P]");
    // The same holds for evaluated values: the pointer keeps "[two]" after WXRT_P has changed, and
    // only a new lookup gives "[three]".
    const char *ref = BSS1_LocateEnv("WXRT_R");
    EXPECT_STREQ(ref, "[two]");
    set("WXRT_P", "three");
    EXPECT_STREQ(ref, "[two]");
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_R"), "[three]");
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_R?"), "[&WXRT_P]") << "? gives the unevaluated text";
}

TEST(EnvStore, ValuesAreCachedByGeneration) {
    ampersand();
    set("WXRT_G1", "g");
    set("WXRT_G2", "&WXRT_G1&WXRT_G1");
    WXRSS_cvt_t *c = cvt();
    const char *v = BSS1_LocateEnv("WXRT_G2");
    EXPECT_STREQ(v, "gg");
    WXRSS_var_t *e;
    {
        // The guard covers just the search. It ends with the block because BSS1_LocateEnv follows,
        // while the entry pointer stays in use.
        WXRSS_LockGuard guard(c->store_lock);
        e = WXRSS_VarFind(c, "WXRT_G2", 0, nullptr, WXRSS_find::only);
    }
    EXPECT_EQ(e->stamp, c->generation);
    EXPECT_EQ(BSS1_LocateEnv("WXRT_G2"), v) << "read again without assignment: cached";
    // Say the generation is 10 here. The next assignment makes it 13 while the entry's stamp is
    // still 10, so the next reading evaluates the text again and sets the stamp to 13.
    const uint32_t before = c->generation;
    set("WXRT_UNRELATED", "x");
    // Every assignment, to any entry, moves the generation on by 3, so that
    // every cached value is due for evaluation at its next reading.
    EXPECT_EQ(c->generation, before + 3) << "one assignment, one step of 3";
    // Re-evaluated to the same text: the block is kept, so nothing grows.
    EXPECT_EQ(BSS1_LocateEnv("WXRT_G2"), v);
    EXPECT_EQ(e->stamp, c->generation);
    // The text holds references, so the entry must not carry the mark that would let a reading
    // skip evaluation.
    EXPECT_EQ(e->flags & WXRSS_VAR_LITERAL, 0);
}

TEST(EnvStore, AFoundLiteralMarkEndsWithTheNextAssignment) {
    ampersand();
    set("WXRT_HOME", "/home/op");
    set("WXRT_LOGDIR", "/var/log");
    // This reading finds no reference character in the text and may mark the entry as literal. The
    // assignment that follows has to drop that mark, or the new text would come back with
    // &WXRT_HOME unevaluated.
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_LOGDIR"), "/var/log");
    set("WXRT_LOGDIR", "&WXRT_HOME/logs");
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_LOGDIR"), "/home/op/logs");
    // A mark set on purpose stays: the reference character is never evaluated.
    set("WXR_VARPREFIX", "&");
    WXRSS_cvt_t *c = cvt();
    EXPECT_NE(c->prefix_entry->flags & WXRSS_VAR_LITERAL, 0);
}

// ---- environment files -----------------------------------------------------

TEST(EnvFiles, LineSyntax) {
    TempDir dir;
    std::string long_value(700, 'v');
    const std::string file = dir.write("syntax.env", "  WXRT_F1  =   spaced   \t \n"
                                                     "# WXRT_F2=comment\n"
                                                     "* WXRT_F2=comment\n"
                                                     "x\n"
                                                     "\n"
                                                     "WXRT_F3=\"quoted\" value\n"
                                                     "no equal sign\n"
                                                     "WXRT_F4=one \\\n"
                                                     "two\\\\\n"
                                                     "WXRT_F5=a\\\\\\\n"
                                                     "b\n"
                                                     "WXRT_F6=" +
                                                         long_value +
                                                         "\n"
                                                         "WXRT_F7=crlf\r\n"
                                                         "WXRT_F8=first=second\n"
                                                         "WXRT_F9=last  ");
    EXPECT_EQ(load(file), WXRSS_loaded::applied);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_F1"), "spaced");
    // Lines that start with '#' or '*' are comments, so neither of the two assigned the name.
    EXPECT_EQ(BSS1_LocateEnv("WXRT_F2"), nullptr);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_F3"), "\"quoted\" value");
    // The file has one backslash after "one ", which joins the next line, and two after "two". An
    // even run does not continue the line and is kept as it stands.
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_F4"), "one two\\\\");
    // Three backslashes in the file: the last one joins the next line, the two before it stay in
    // the value.
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_F5"), "a\\\\b");
    EXPECT_EQ(text_of(BSS1_LocateEnv("WXRT_F6")), long_value);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_F7"), "crlf");
    // The first '=' ends the name; any later one belongs to the value.
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_F8"), "first=second");
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_F9"), "last  ") << "the last line is taken unchanged";
    EXPECT_EQ(load(dir.path() + "/missing.env"), WXRSS_loaded::not_applied);
    EXPECT_EQ(load(""), WXRSS_loaded::not_applied);
}

TEST(EnvFiles, ContinuationAtTheEndAndLongContinuedLines) {
    TempDir dir;
    // The joined value has 300 + 300 + 1 = 601 characters, put together from three lines.
    std::string a(300, 'a'), b(300, 'b');
    load(dir.write("c.env", "WXRT_C1=" + a + "\\\n" + b +
                                "\\\nc\n"
                                "WXRT_C2=tail\\\n"));
    EXPECT_EQ(text_of(BSS1_LocateEnv("WXRT_C1")), a + b + "c");
    // The file ends after the continuation mark. The backslash is dropped and the line taken with
    // what it has.
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_C2"), "tail");
}

TEST(EnvFiles, TheLaterAssignmentWinsAndFilesAreRecordedInEnvPath) {
    TempDir dir;
    const std::string one = dir.write("one.env", "WXRT_W=one\n");
    const std::string two = dir.write("two.env", "WXRT_W=two\n");
    // Other loads in the same process add to this list, so the expected text is built on what it
    // held before.
    const std::string before = text_of(BSS1_LocateEnv("WXR_ENVPATH"));
    load(one);
    load(two);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_W"), "two");
    const std::string expected = (before.empty() ? "" : before + " ") + one + " " + two;
    EXPECT_EQ(text_of(BSS1_LocateEnv("WXR_ENVPATH")), expected);
}

TEST(EnvFiles, IncludesNestAndAreBounded) {
    TempDir dir;
    const std::string inner = dir.write("inner.env", "WXRT_I1=inner\n");
    // The include is found in lower case as well, and the nested file is read at that point,
    // between the two assignments round it.
    const std::string outer =
        dir.write("outer.env", "WXRT_I0=before\nwxr_envpath=" + inner + "\nWXRT_I2=after\n");
    EXPECT_EQ(load(outer), WXRSS_loaded::applied);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_I0"), "before");
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_I1"), "inner");
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_I2"), "after");
    const std::string paths = text_of(BSS1_LocateEnv("WXR_ENVPATH"));
    // The outer file stands before the inner one, so the list follows the order in which reading
    // began, not the order in which it ended.
    EXPECT_NE(paths.find(outer + " " + inner), std::string::npos) << paths;

    // A file that includes itself twice is read once.
    const std::string self = dir.path() + "/self.env";
    dir.write("self.env",
              "WXR_ENVPATH=" + self + "\nWXR_ENVPATH=" + self + "\nWXRT_SELF=&WXRT_SELF+\n");
    set("WXRT_SELF", "");
    EXPECT_EQ(load(self), WXRSS_loaded::applied);
    // The '?' asks for the text as assigned. Evaluated with & as the reference character, it would
    // be a reference to itself.
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_SELF?"), "&WXRT_SELF+");

    // A chain of 200 files: the 129th nested include is refused.
    for (int i = 0; i < 200; ++i)
        dir.write("n" + std::to_string(i) + ".env", "WXRT_DEPTH=" + std::to_string(i) +
                                                        "\nWXR_ENVPATH=" + dir.path() + "/n" +
                                                        std::to_string(i + 1) + ".env\n");
    // n0 is the load itself and n1 to n128 are the 128 nested includes allowed. Each file sets
    // WXRT_DEPTH before its include, so the last value comes from n128. Refusing n129 does not
    // spoil the result of the outer load.
    EXPECT_EQ(load(dir.path() + "/n0.env"), WXRSS_loaded::applied);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_DEPTH"), "128");
}

TEST(EnvFiles, IncludesOfOneLoadAreBoundedInTotal) {
    TempDir dir;
    // Relative names keep the list of files read short.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Each level includes the next one twice: 2^12 includes without a bound.
    for (int i = 0; i < 12; ++i) {
        const std::string next = "t" + std::to_string(i + 1) + ".env";
        dir.write("t" + std::to_string(i) + ".env",
                  "WXR_ENVPATH=" + next + "\nWXR_ENVPATH=" + next + "\n");
    }
    dir.write("t12.env", "WXRT_COUNT=x\n");
    set("WXR_ENVPATH", "");
    // Only a file still being read is kept from being included again; t1 is read a second time
    // once its first reading has ended. That is how the number of includes doubles with each level
    // until the bound for the whole load stops it.
    EXPECT_EQ(load("t0.env"), WXRSS_loaded::applied);
    // 1 + 1,024 files were read, each recorded in WXR_ENVPATH.
    const std::string paths = text_of(BSS1_LocateEnv("WXR_ENVPATH"));
    size_t files = 0;
    // Each recorded name contains ".env" once. Moving one character past a match keeps the same
    // one from being found again.
    for (size_t at = 0; (at = paths.find(".env", at)) != std::string::npos; ++at)
        ++files;
    EXPECT_EQ(files, 1u + 1024u);
    // Includes are followed at once, so the first path from t0 down to t12 takes 12 of them and
    // sets this long before the bound is reached.
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_COUNT"), "x");
}

TEST(EnvFiles, PutEnvOfEnvPathIncludesAFile) {
    TempDir dir;
    const std::string file = dir.write("put.env", "WXRT_PUTFILE=yes\n");
    std::string line = "WXR_ENVPATH=" + file;
    char *text = strdup(line.c_str()); // belongs to the process environment from now on
    EXPECT_EQ(BSS1_PutEnv(text), 0);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_PUTFILE"), "yes");
    char missing[] = "WXR_ENVPATH=/nonexistent/file.env";
    // For this name the result of BSS1_PutEnv depends on the file: 1 if it could not be loaded,
    // even though the line itself is well formed.
    EXPECT_EQ(BSS1_PutEnv(missing), 1);
}

// A text for BSS1_PutEnv: it belongs to the process environment once
// accepted, so it is process storage, never freed.
char *put_text(const std::string &line) {
    auto *text = static_cast<char *>(BSS1_ProcessStg(line.size() + 1, BSS1_STG_UNALIGNED));
    std::memcpy(text, line.c_str(), line.size() + 1);
    return text;
}

TEST(EnvFiles, OnlyRegularFilesAreRead) {
    TempDir dir;
    const std::string fifo = dir.path() + "/fifo.env";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = dir.path() + "/directory.env";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    const std::string regular = dir.write("regular.env", "WXRT_REGULAR=yes\n");
    const std::string link = dir.path() + "/link.env";
    ASSERT_EQ(symlink(regular.c_str(), link.c_str()), 0);
    set("WXR_ENVPATH", "");
    // A FIFO without a writer would block the open, a device be read for ever.
    alarm(60);
    // Each name is tried in the three ways a file can be asked for: by a direct load, through
    // BSS1_PutEnv and from a line in another file.
    for (const std::string &name : {fifo, directory, std::string("/dev/zero"),
                                    std::string("/dev/null"), dir.path() + "/missing.env"}) {
        EXPECT_EQ(load(name), WXRSS_loaded::not_applied) << name;
        EXPECT_EQ(BSS1_PutEnv(put_text("WXR_ENVPATH=" + name)), 1) << name;
        const std::string includer = dir.write("includer.env", "WXR_ENVPATH=" + name + "\n");
        set("WXR_ENVPATH", "");
        // A refused include does not fail the file that asks for it. That file counts as applied
        // and is the only one listed.
        EXPECT_EQ(load(includer), WXRSS_loaded::applied) << name;
        EXPECT_EQ(text_of(BSS1_LocateEnv("WXR_ENVPATH")), includer) << name;
        set("WXR_ENVPATH", "");
    }
    // Cancels the pending alarm, which would otherwise end the process during a later test.
    alarm(0);
    EXPECT_EQ(BSS1_LocateEnv("WXRT_REGULAR"), nullptr);
    EXPECT_EQ(load(link), WXRSS_loaded::applied) << "a link to a regular file is one";
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_REGULAR"), "yes");
    // The list holds the name that was asked for, not the file the link leads to.
    EXPECT_EQ(text_of(BSS1_LocateEnv("WXR_ENVPATH")), link);
}

TEST(EnvFiles, ALongLineGrowsTheBufferByDoubling) {
    TempDir dir;
    const std::string value(1 << 20, 'v');
    const std::string file = dir.write("long.env", "WXRT_LONG=" + value + "\nWXRT_AFTER=1\n");
    // Reset right before the load, so that building the long texts above is not counted.
    wxr_test::ResetAllocationCount();
    EXPECT_EQ(load(file), WXRSS_loaded::applied);
    // Growing by a fixed 256 bytes would take 4,096 allocations (and copy the
    // line each time); doubling takes about a dozen.
    EXPECT_LT(wxr_test::AllocationCount(), 64u);
    EXPECT_EQ(text_of(BSS1_LocateEnv("WXRT_LONG")), value);
    // The line after the long one has to come out whole, so the grown buffer is reused correctly.
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_AFTER"), "1");
}

TEST(EnvFiles, AFileNotReadWholeIsReportedAndNotListed) {
    TempDir dir;
    // Both values are long enough to make the line buffer grow, so that a failure can hit the
    // inner file as well as the outer one.
    const std::string in_value(5000, 'i'), b_value(3000, 'b');
    const std::string inner = dir.write("inner.env", "WXRT_CUT_IN=" + in_value + "\n");
    const std::string outer = dir.write("outer.env", "WXRT_CUT_A=a\nWXR_ENVPATH=" + inner +
                                                         "\nWXRT_CUT_B=" + b_value + "\n");
    WXRSS_cvt_t *c = cvt();
    BSS1_ThreadID();
    bool cut_seen = false;
    int64_t n = 0;
    for (;; ++n) {
        set("WXR_ENVPATH", "");
        {
            // Every run grows the line buffer afresh.
            WXRSS_LockGuard guard(c->store_lock);
            // Pointer and size are cleared together. A size left behind would make the next load
            // treat a null pointer as usable storage.
            std::free(c->line_buffer);
            c->line_buffer = nullptr;
            c->line_size = 0;
        }
        char *text = put_text("WXR_ENVPATH=" + outer);
        wxr_test::FailAllocation(n);
        const int32_t r = BSS1_PutEnv(text);
        const bool failed = wxr_test::Disarm();
        const std::string listed = text_of(BSS1_LocateEnv("WXR_ENVPATH"));
        // Only files read whole are listed, in the order their reading began.
        EXPECT_TRUE(listed == "" || listed == inner || listed == outer ||
                    listed == outer + " " + inner)
            << n << ": " << listed;
        // A listed file promises that its assignments were made, so the long value of the inner
        // file must be there in full.
        if (listed.find(inner) != std::string::npos) {
            EXPECT_EQ(text_of(BSS1_LocateEnv("WXRT_CUT_IN")), in_value) << n;
        }
        // Success may be reported only if both files were read whole, which the last value of the
        // outer file confirms.
        if (r == 0) {
            EXPECT_EQ(listed, outer + " " + inner) << n;
            EXPECT_EQ(text_of(BSS1_LocateEnv("WXRT_CUT_B")), b_value) << n;
        } else if (listed.find(outer) == std::string::npos) {
            // The case the test is named for: the call reported a failure and the outer file is
            // missing from the list. At least one run has to get here.
            cut_seen = true;
        }
        if (!failed) {
            EXPECT_EQ(r, 0);
            break;
        }
    }
    EXPECT_TRUE(cut_seen) << "some failure cut the outer file";
}

TEST(EnvFiles, FileNamesAreEvaluated) {
    TempDir dir;
    ampersand();
    dir.write("eval.env", "WXRT_EVALFILE=read\n");
    set("WXRT_DIR", dir.path().c_str());
    // The reference in the file name is replaced before the file is opened; no file of the literal
    // name exists.
    EXPECT_EQ(load("&WXRT_DIR/eval.env"), WXRSS_loaded::applied);
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_EVALFILE"), "read");
}

TEST(EnvFiles, NoMemoryWhileLoading) {
    TempDir dir;
    std::string content;
    // The values grow from 100 to 1,050 characters, so the line buffer has to be enlarged in the
    // middle of the file too.
    for (int i = 0; i < 20; ++i)
        content += "WXRT_OOM" + std::to_string(i) + "=" + std::string(100 + 50 * i, 'x') + "\n";
    const std::string file = dir.write("oom.env", content);
    WXRSS_cvt_t *c = cvt();
    int64_t n = 0;
    for (;; ++n) {
        wxr_test::FailAllocation(n);
        WXRSS_loaded loaded;
        {
            WXRSS_LockGuard guard(c->store_lock);
            loaded = WXRSS_VarLoad(c, file.c_str(), WXRSS_load::file);
        }
        const bool failed = wxr_test::Disarm();
        // Whatever was assigned is whole, and a value missing was reported.
        bool all = true;
        for (int i = 0; i < 20; ++i) {
            const char *v = BSS1_LocateEnv(("WXRT_OOM" + std::to_string(i)).c_str());
            all = all && v != nullptr;
            if (v != nullptr) {
                EXPECT_EQ(std::string(v), std::string(100 + 50 * i, 'x')) << n;
            }
        }
        // A missing value is acceptable only if the load did not claim to have applied the file.
        EXPECT_TRUE(all || loaded != WXRSS_loaded::applied) << n;
        if (!failed) {
            EXPECT_EQ(loaded, WXRSS_loaded::applied);
            break;
        }
    }
    EXPECT_GE(n, 1);
    EXPECT_EQ(text_of(BSS1_LocateEnv("WXRT_OOM19")), std::string(1050, 'x'));
}

// ---- evaluation -------------------------------------------------------------

TEST(EnvEvaluate, ReferencesAndMarkers) {
    ampersand();
    setenv("WXRT_EHOME", "/home/host", 1);
    set("WXRT_X", "x");
    set("WXRT_TRAIL", "ab&");
    set("WXRT_EMPTY", "");
    // A reference name ends at '-' but not at '.', so &WXRT_X.env asks for a variable WXRT_X.env,
    // and parentheses are needed to get x.env. An empty reference adds nothing. A marker ends the
    // whole evaluation, so the text after it is lost: " 2" and "b" do not appear. An undefined
    // reference alone, or an empty text, gives null and not "".
    struct row {
        const char *text;
        const char *result;
    } rows[] = {
        {"plain text", "plain text"},
        {"a&&b", "a&b"},
        {"&WXRT_EHOME/bin", "/home/host/bin"},
        {"<&wxrt_x>", "<x>"},
        {"&(WXRT_X).env", "x.env"},
        {"&WXRT_X.env", "(null)"},
        {"&-x", "-x"},
        {"&()y", "y"},
        {"&WXRT_X&WXRT_X", "xx"},
        {"&WXRT_X-&WXRT_X", "x-x"},
        {"[&WXRT_EMPTY]", "[]"},
        {"&WXRT_UNDEFINED_E", "(null)"},
        {"end&", "end <=== Trailing ampersand not allowed"},
        {"1&WXRT_TRAIL 2", "1ab <=== Trailing ampersand not allowed"},
        {"&(WXRT_X", "WXRT_X <=== Open expression"},
        {"a&(WXRT_X!)b", "aWXRT_X <=== Invalid reference"},
        {"", "(null)"},
    };
    for (const row &r : rows)
        EXPECT_EQ(evaluate(r.text), r.result) << r.text;
    // Taken only after the rows are done, because evaluate takes the same lock itself.
    WXRSS_LockGuard guard(cvt()->store_lock);
    EXPECT_NE(WXRSS_VarFind(cvt(), "WXRT_UNDEFINED_E", 0, nullptr, WXRSS_find::only), nullptr)
        << "an undefined reference leaves its entry";
}

TEST(EnvEvaluate, RecursionIsCaughtOnTheReferenceStack) {
    ampersand();
    set("WXRT_RA", "a[&WXRT_RB]");
    set("WXRT_RB", "b(&WXRT_RA)");
    // The variable asked for is not on the stack, only the references are. WXRT_RA gives "a[",
    // &WXRT_RB gives "b(", &WXRT_RA gives "a[" once more, and the second &WXRT_RB is found on the
    // stack. The marker ends everything, so no bracket is closed.
    EXPECT_STREQ(BSS1_LocateEnv("WXRT_RA"), "a[b(a[WXRT_RB <=== Recursive reference");
    set("WXRT_SELFREF", "x&WXRT_SELFREF");
    // Here the reference comes from the text itself, so it is on the stack after one step and the
    // "x" appears only once.
    EXPECT_EQ(evaluate("&WXRT_SELFREF"), "xWXRT_SELFREF <=== Recursive reference");
}

TEST(EnvEvaluate, TheReferenceCharacterComesFromVarPrefix) {
    set("WXRT_PX", "px");
    set("WXR_VARPREFIX", "$");
    // With '$' in force, '&' is an ordinary character, and the doubled '$' stands for one.
    EXPECT_EQ(evaluate("$WXRT_PX & $$"), "px & $");
    set("WXR_VARPREFIX", "&&");
    // A prefix longer than one character, like the empty one below, turns references off: the text
    // comes back unchanged.
    EXPECT_EQ(evaluate("&WXRT_PX"), "&WXRT_PX");
    set("WXR_VARPREFIX", "");
    EXPECT_EQ(evaluate("&WXRT_PX"), "&WXRT_PX");
}

TEST(EnvEvaluate, ExponentialExpansionEndsWithAMarker) {
    ampersand();
    // Each variable names the next one twice, so WXRT_EXP0 would come to 2^39 characters, about
    // 550 billion, from 40 short texts.
    for (int i = 0; i < 39; ++i) {
        const std::string next = "&WXRT_EXP" + std::to_string(i + 1);
        set(("WXRT_EXP" + std::to_string(i)).c_str(), (next + next).c_str());
    }
    set("WXRT_EXP39", "x");
    const std::string value = evaluate("&WXRT_EXP0");
    const std::string marker = " <=== Expansion too long";
    ASSERT_GE(value.size(), marker.size());
    EXPECT_EQ(value.substr(value.size() - marker.size()), marker);
    // The marker begins with a blank, so the first character that is not 'x' must be where it
    // starts: nothing else was mixed in and there is one marker only.
    EXPECT_EQ(value.find_first_not_of('x'), value.size() - marker.size());

    // Many short references: the reference bound ends it.
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += "&WXRT_EXP39";
    const std::string v2 = evaluate(many);
    // The first 10,000 of the 20,000 references are replaced, one character each; the next one
    // meets the bound. The size of the result plays no part here.
    EXPECT_EQ(v2, std::string(10000, 'x') + marker);
    // What references add is bounded: 1 MiB beyond the text's own length.
    set("WXRT_HALF", std::string(1 << 19, 'h').c_str());
    const std::string three = "&WXRT_HALF&WXRT_HALF&WXRT_HALF";
    // The text has 30 characters, so the limit is 1,048,576 + 30. Two values use up 1,048,576, and
    // the third is cut after 30 characters, with the marker following.
    EXPECT_EQ(evaluate(three), std::string(three.size() + (1 << 20), 'h') + marker);
}

TEST(EnvEvaluate, LongValuesAreNeverCut) {
    ampersand();
    const std::string plain(200000, 'p');
    set("WXRT_LONG_PLAIN", plain.c_str());
    EXPECT_EQ(text_of(BSS1_LocateEnv("WXRT_LONG_PLAIN")), plain);
    set("WXRT_SHORT", "s");
    set("WXRT_LONG_REF", (plain + "&(WXRT_SHORT)" + plain).c_str());
    // The parentheses are needed because the 'p' that follows would otherwise be read as part of
    // the name. The result has 400,001 characters.
    EXPECT_EQ(text_of(BSS1_LocateEnv("WXRT_LONG_REF")), plain + "s" + plain);
    set("WXRT_LONG_INNER", ("<&WXRT_LONG_PLAIN>"));
    EXPECT_EQ(text_of(BSS1_LocateEnv("WXRT_LONG_INNER")), "<" + plain + ">");
    TempDir dir;
    ASSERT_EQ(load(dir.write("long.env", "WXRT_LONG_FILE=" + plain + "&WXRT_SHORT\n")),
              WXRSS_loaded::applied);
    EXPECT_EQ(text_of(BSS1_LocateEnv("WXRT_LONG_FILE")), plain + "s");
}

TEST(EnvEvaluate, SystemInformationIsAssignedAndMarkedLiteral) {
    ampersand();
    char pid[32];
    std::snprintf(pid, sizeof pid, "%lu", static_cast<unsigned long>(getpid()));
    // The item is found whatever its case, and the entry it leaves carries the upper-case name.
    EXPECT_EQ(evaluate("id=&sysPID"), std::string("id=") + pid);
    WXRSS_LockGuard guard(cvt()->store_lock);
    WXRSS_var_t *e = WXRSS_VarFind(cvt(), "SYSPID", 0, nullptr, WXRSS_find::only);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->text, pid);
    EXPECT_NE(e->flags & WXRSS_VAR_LITERAL, 0);
    // The literal mark is the kind set on purpose, not the kind found by looking at a text, which
    // would end with the next assignment.
    EXPECT_EQ(e->flags & WXRSS_VAR_FOUND_LITERAL, 0);
}

TEST(EnvEvaluate, AnAssignedVariableHidesTheSystemInformationItem) {
    ampersand();
    set("SYSOS", "mine");
    // System information is used only where the variable has no value of its own.
    EXPECT_EQ(evaluate("&SYSOS"), "mine");
}

TEST(EnvEvaluate, NoMemory) {
    ampersand();
    set("WXRT_OA", std::string(3000, 'a').c_str());
    set("WXRT_OB", "<&WXRT_OA|&WXRT_OA>");
    // One WXRT_OB comes to 1 + 3,000 + 1 + 3,000 + 1 = 6,003 characters, and the text asks for it
    // twice.
    const std::string expected = "<" + std::string(3000, 'a') + "|" + std::string(3000, 'a') + ">";
    WXRSS_cvt_t *c = cvt();
    const std::string text = "&WXRT_OB&WXRT_OB";
    // Every failure leaves pieces out or gives null, never a crash or a leak;
    // the first run without a failure gives the whole text.
    int64_t n = 0;
    for (;; ++n) {
        // Taken anew in each run and before the failure is armed, so that only the evaluation
        // meets it.
        WXRSS_LockGuard guard(c->store_lock);
        wxr_test::FailAllocation(n);
        char *r = WXRSS_EvaluateString(c, text.data(), text.size());
        const bool failed = wxr_test::Disarm();
        const std::string got = text_of(r);
        std::free(r);
        if (!failed) {
            EXPECT_EQ(got, expected + expected);
            break;
        }
        // A failure has to be visible in the result: a run that lost an allocation cannot return
        // the complete text.
        EXPECT_NE(got, expected + expected) << n;
    }
    EXPECT_GE(n, 1);
}

} // namespace
