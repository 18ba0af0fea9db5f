// SPDX-License-Identifier: Apache-2.0
// String and sorting utilities: base64, case conversion, the comparison, the
// tokenizer, the table search and the sorts.
#include <gtest/gtest.h>

#include "bss1.h"
#include "failalloc.h"
#include "format/internal.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- base64 ---------------------------------------------------------------

std::string encode(const std::string &data, uint32_t capacity, int32_t *code) {
    // The filler is what lies past the written part. The capacity goes in through size and the
    // call replaces it with the number of characters produced, so the cut at the end drops the
    // filler. The call's result travels separately through code.
    std::string out(capacity, '\xAA');
    uint32_t size = capacity;
    *code = BSS1_Encode64(out.data(), &size, data.data(), static_cast<uint32_t>(data.size()));
    return out.substr(0, size);
}

TEST(Base64, EncodesTheRfc4648Vectors) {
    const struct {
        // The vectors cover the three possible tails: a last group of one byte gets two pads, one
        // of two bytes gets one pad, and a full group gets none.
        const char *data, *text;
    } vectors[] = {{"", ""},
                   {"f", "Zg=="},
                   {"fo", "Zm8="},
                   {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},
                   {"fooba", "Zm9vYmE="},
                   {"foobar", "Zm9vYmFy"}};
    for (const auto &v : vectors) {
        int32_t code = -1;
        EXPECT_EQ(encode(v.data, 64, &code), v.text) << v.data;
        EXPECT_EQ(code, BSS1_B64_OK);
    }
    int32_t code = -1;
    // The explicit length of 5 keeps the leading zero byte, which would otherwise end the literal.
    // 00 FF FE splits into the 6-bit values 0, 15, 63, 62, giving "AP/+", so both non-alphanumeric
    // characters are covered; 7F 80 gives "f4A=".
    const std::string all_bytes("\x00\xFF\xFE\x7F\x80", 5);
    EXPECT_EQ(encode(all_bytes, 64, &code), "AP/+f4A=");
}

TEST(Base64, EncodeNeedsOneSpareByte) {
    int32_t code = -1;
    // The buffer is larger than the capacity passed, so a stray write shows up in the comparison
    // instead of running past the string.
    std::string out(8, 'x');
    // Three bytes encode to exactly four characters, yet a capacity of 4 is refused; the same
    // input passes below with 5.
    uint32_t size = 4;
    EXPECT_EQ(BSS1_Encode64(out.data(), &size, "abc", 3), BSS1_B64_NOROOM);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(out, "xxxxxxxx") << "nothing written";
    EXPECT_EQ(encode("abc", 5, &code), "YWJj");
    EXPECT_EQ(code, BSS1_B64_OK);
    // One byte also becomes four characters once padded, so it needs the same capacity of 5 as
    // three bytes do.
    EXPECT_EQ(encode("a", 5, &code), "YQ==");
    // Even an empty input needs a byte of capacity.
    size = 0;
    EXPECT_EQ(BSS1_Encode64(out.data(), &size, "", 0), BSS1_B64_NOROOM);
}

struct DecodeCase {
    const char *text;
    uint32_t length; // UINT32_MAX: up to the terminator
    // May be smaller than the real buffer, which has 64 bytes in every case.
    uint32_t capacity;
    int32_t code;
    std::string bytes; // produced bytes
    // Differs from the length of bytes only on overflow, where it also counts the group that did
    // not fit: "YWJjYWJj" into 4 bytes stores the 3 bytes of "abc" but reports 3 + 3 = 6.
    uint32_t size;     // the size stored
};

// Decoding works in whole groups of four characters. On a bad character the groups finished before
// it stay in the output and are counted, while the group it stands in yields nothing: "YWJjYW*j"
// gives "abc" and size 3.
TEST(Base64, DecodeCodesAndSizes) {
    const DecodeCase cases[] = {
        {"Zm9vYmFy", UINT32_MAX, 64, BSS1_B64_OK, "foobar", 6},
        {"Zm9vYmE=", UINT32_MAX, 64, BSS1_B64_OK, "fooba", 5},
        {"Zm9vYg==", UINT32_MAX, 64, BSS1_B64_OK, "foob", 4},
        {"YWJj", UINT32_MAX, 64, BSS1_B64_OK, "abc", 3},
        {"YQ==", UINT32_MAX, 64, BSS1_B64_OK, "a", 1},
        {"YW*j", UINT32_MAX, 64, BSS1_B64_BADCHAR, "", 0},
        {"YWJjYW*j", UINT32_MAX, 64, BSS1_B64_BADCHAR, "abc", 3},
        {"YWJj\n", UINT32_MAX, 64, BSS1_B64_BADCHAR, "abc", 3},
        {"YQ==YQ", UINT32_MAX, 64, BSS1_B64_OK, "a", 1},    // ends at the second pad
        {"YQ=Q", UINT32_MAX, 64, BSS1_B64_AFTERPAD, "", 0}, // data after a pad
        {"YWJ=YQ==", UINT32_MAX, 64, BSS1_B64_AFTERPAD, "ab", 2},
        {"YWJj", UINT32_MAX, 2, BSS1_B64_OVERFLOW, "", 3}, // size is what was needed
        {"YWJjYWJj", UINT32_MAX, 4, BSS1_B64_OVERFLOW, "abc", 6},
        {"YWJjYWJj", UINT32_MAX, 3, BSS1_B64_OK, "abc", 3}, // stops when full
        {"YWJ", UINT32_MAX, 64, BSS1_B64_OK, "", 0},        // unfinished group not produced
        {"YWJjYQ", UINT32_MAX, 64, BSS1_B64_OK, "abc", 3},
        {"YWJjYWJj", 4, 64, BSS1_B64_OK, "abc", 3}, // explicit length
        {"", UINT32_MAX, 64, BSS1_B64_OK, "", 0},
        {"YWJj", 0, 64, BSS1_B64_OK, "", 0},
        {"YWJj", UINT32_MAX, 0, BSS1_B64_OK, "", 0},
        {"Y\0Jj", 4, 64, BSS1_B64_BADCHAR, "", 0}, // a zero byte inside the length
    };
    for (const auto &c : cases) {
        std::string out(64, '\xAA');
        uint32_t size = c.capacity;
        EXPECT_EQ(BSS1_Decode64(out.data(), &size, c.text, c.length), c.code) << c.text;
        EXPECT_EQ(size, c.size) << c.text;
        EXPECT_EQ(out.substr(0, c.bytes.size()), c.bytes) << c.text;
        if (c.code == BSS1_B64_OVERFLOW) {
            // For "YWJjYWJj" with capacity 4 this is out[3]: one byte of room is left after "abc",
            // and it must stay filler because a group is stored whole or not at all.
            EXPECT_EQ(out[c.bytes.size()], '\xAA') << "overflowing group not stored";
        }
    }
}

TEST(Base64, RoundTripOfRandomData) {
    // The fixed seed gives the same data on each run, so a failing length can be reproduced.
    std::mt19937 rng(7);
    // Lengths 0 to 199 take in the empty input and all three remainders modulo 3, hence each kind
    // of padding.
    for (int n = 0; n < 200; ++n) {
        std::string data(n, '\0');
        for (auto &ch : data)
            ch = static_cast<char>(rng());
        int32_t code = -1;
        // The product is formed before the division, so the bound is never below the encoded
        // length: n = 1 gives 12 / 3 + 8 = 12 for 4 characters. The 8 covers the spare byte the
        // encoder insists on.
        const std::string text = encode(data, 4 * (n + 2) / 3 + 8, &code);
        ASSERT_EQ(code, 0);
        std::string back(n + 1, '\0');
        // One byte more than the data needs, so the decoder is not stopped by a full buffer and a
        // surplus byte would show in size.
        uint32_t size = n + 1;
        ASSERT_EQ(BSS1_Decode64(back.data(), &size, text.data(), text.size()), 0);
        ASSERT_EQ(back.substr(0, size), data) << n;
    }
}

// ---- case conversion and comparison -------------------------------------

TEST(Case, ConvertsLettersInPlaceWithinTheLength) {
    // The Q ends the hex escape because it is no hex digit; a letter from A to F there would be
    // read as part of it.
    char text[] = "MiXeD 1-z\xC4Q";
    // Eight bytes reach just past the '-', so the final Q keeps its case. The result is the
    // pointer passed in.
    EXPECT_EQ(BSS1_ToLower(text, 8), text);
    EXPECT_STREQ(text, "mixed 1-z\xC4Q");
    EXPECT_EQ(BSS1_ToUpper(text, sizeof text - 1), text);
    EXPECT_STREQ(text, "MIXED 1-Z\xC4Q") << "a high byte is not a letter in the C locale";
    // A length of 0 converts nothing here, whereas for BSS1_Match a count of 0 means up to the
    // terminator.
    BSS1_ToLower(text, 0);
    EXPECT_STREQ(text, "MIXED 1-Z\xC4Q");
}

TEST(Match, Table) {
    const struct {
        const char *a, *b;
        // With 0 the comparison runs to the terminator. Any other count is a number of bytes, and
        // zero bytes inside it do not end the comparison: "a\0b" and "A\0c" differ at the third
        // byte.
        uint32_t n;
        int sign;
    } cases[] = {
        {"Name", "NAME", 0, 0}, {"ab", "abc", 0, -1},    {"abc", "ab", 0, 1},    {"a", "b", 0, -1},
        {"B", "a", 0, 1},       {"", "", 0, 0},          {"", "x", 0, -1},       {"x", "", 0, 1},
        {"abcX", "ABCy", 3, 0}, {"a\0b", "A\0c", 3, -1}, {"a\0b", "A\0B", 3, 0}, {"[", "a", 0, -1},
        {"_", "A", 0, 1},       {"\xE9", "a", 0, 1},
    };
    for (const auto &c : cases) {
        const int32_t r = BSS1_Match(c.a, c.b, c.n);
        // Reduces the result to -1, 0 or 1, since the table fixes only its sign. The "\xE9" case
        // needs bytes compared as unsigned: 233 is above 'a' (97), while a signed char would be
        // negative.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    // The difference of the bytes as compared, lower-cased when both letters.
    EXPECT_EQ(BSS1_Match("a", "C", 0), 'a' - 'c');
    // Only one side is a letter, so 'A' keeps its value and the result is 95 - 65 = 30.
    // Lower-casing it regardless would give 95 - 97 = -2 and reverse the order.
    EXPECT_EQ(BSS1_Match("_", "A", 0), '_' - 'A');
    // When one string is a prefix of the other the result is -1, not the difference between the
    // terminator and 'c'.
    EXPECT_EQ(BSS1_Match("ab", "abc", 0), -1);
}

// ---- tokenizer -----------------------------------------------------------

std::vector<std::string> tokens(const std::string &text, const char *delimiters) {
    std::vector<std::string> out;
    const char *cursor = text.data();
    uint32_t remaining = static_cast<uint32_t>(text.size());
    // Left unset along with length: the checks after the loop need the call that ends it to store
    // null and 0, even when the first call already finds no token.
    const char *token;
    uint32_t length;
    while (BSS1_Tokenize(&cursor, &remaining, &token, &length, delimiters) == STC1_Success)
        out.emplace_back(token, length);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(length, 0u);
    return out;
}

TEST(Tokenize, Table) {
    using V = std::vector<std::string>;
    const struct {
        // A std::string with a given length, so that zero bytes can stand inside the text; a plain
        // literal would be cut at the first one.
        std::string text;
        // Spaces in the set separate tokens and are dropped, while '=' and ',' also come back as
        // tokens of their own, one per occurrence. Null splits at white space. A zero byte in the
        // text separates with either kind of set.
        const char *delimiters;
        V expected;
    } cases[] = {
        {"  key=value", " =", {"key", "=", "value"}},
        {" a\tb\n\r\v\fc ", nullptr, {"a", "b", "c"}},
        {"a==b", "=", {"a", "=", "=", "b"}},
        {"a\tb", " ", {"a\tb"}}, // tab is not among the given delimiters
        {std::string("ab\0cd", 5), nullptr, {"ab", "cd"}},
        {std::string("ab\0=cd", 6), "=", {"ab", "=", "cd"}},
        {"", nullptr, {}},
        {"   ", " ", {}},
        {",", ",", {","}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokens(c.text, c.delimiters), c.expected) << c.text;
}

TEST(Tokenize, CursorAndRemainingAdvance) {
    const char text[] = "  word rest";
    const char *cursor = text;
    uint32_t remaining = sizeof text - 1;
    const char *token;
    uint32_t length;
    ASSERT_EQ(BSS1_Tokenize(&cursor, &remaining, &token, &length, nullptr), STC1_Success);
    EXPECT_EQ(token, text + 2);
    EXPECT_EQ(length, 4u);
    // The cursor stops on the blank after "word", not behind it: 2 blanks and 4 letters are
    // consumed, which leaves 11 - 6 = 5 bytes.
    EXPECT_EQ(cursor, text + 6);
    EXPECT_EQ(remaining, 5u);
}

// The cursor's address given as the token's (and the remaining length's as
// the token length's): each then receives the token, not the advanced value.
TEST(Tokenize, AliasedOutputsGetTheToken) {
    const char text[] = "  alpha beta";
    const char *p = text;
    uint32_t n = sizeof text - 1;
    ASSERT_EQ(BSS1_Tokenize(&p, &n, &p, &n, nullptr), STC1_Success);
    EXPECT_EQ(p, text + 2);
    EXPECT_EQ(n, 5u);

    // Aliasing only the cursor: the remaining length is still written back.
    p = text;
    n = sizeof text - 1;
    uint32_t length = 0;
    ASSERT_EQ(BSS1_Tokenize(&p, &n, &p, &length, nullptr), STC1_Success);
    EXPECT_EQ(p, text + 2);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(n, 5u);

    // The reverse case: only the length is shared, so the cursor keeps its own advanced value,
    // just behind "alpha".
    p = text;
    const char *token = nullptr;
    n = sizeof text - 1;
    ASSERT_EQ(BSS1_Tokenize(&p, &n, &token, &n, nullptr), STC1_Success);
    EXPECT_EQ(token, text + 2);
    EXPECT_EQ(p, text + 7);
    EXPECT_EQ(n, 5u);

    // With no token left the same precedence holds: the shared pointer ends up null, not at the
    // end of the text.
    p = "   ";
    n = 3;
    EXPECT_EQ(BSS1_Tokenize(&p, &n, &p, &n, nullptr), STC1_NotThere);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(n, 0u);
}

// ---- table search --------------------------------------------------------

int32_t compare_ints(const void *a, const void *b, uint32_t) {
    const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    // States how a stands to b, which in a search means the key against the element. Comparing
    // instead of subtracting avoids overflow for ints far apart.
    return x == y ? BSS1_REL_EQUAL : x > y ? BSS1_REL_GREATER : BSS1_REL_LESS;
}

int32_t is_even(const void *, const void *e, uint32_t) {
    // A yes-or-no answer instead of a relation, for BSS1_FIND_FIRST_MATCH. The key is ignored,
    // which is why the calls can pass null for it.
    return *static_cast<const int *>(e) % 2 == 0;
}

TEST(FindFixedKey, AllModes) {
    // Must stay in ascending order for the ordered modes. They give the nearest neighbour: for key
    // 25, greater finds 30 and less finds 20.
    static const int table[] = {10, 20, 30};
    const struct {
        int32_t mode;
        int key;
        // Zero can stand for a miss only as long as the table holds no 0.
        int expected; // 0: NotThere
    } cases[] = {
        {BSS1_FIND_EQUAL, 20, 20},
        {BSS1_FIND_EQUAL, 25, 0},
        {BSS1_FIND_EQUAL, 10, 10},
        {BSS1_FIND_EQUAL, 30, 30},
        {BSS1_FIND_EQUAL, 5, 0},
        {BSS1_FIND_GREATER, 20, 30},
        {BSS1_FIND_GREATER, 25, 30},
        {BSS1_FIND_GREATER, 30, 0},
        {BSS1_FIND_GREATER, 5, 10},
        {BSS1_FIND_GREATER, 35, 0},
        {BSS1_FIND_EQUAL_OR_GREATER, 25, 30},
        {BSS1_FIND_EQUAL_OR_GREATER, 20, 20},
        {BSS1_FIND_EQUAL_OR_GREATER, 35, 0},
        {BSS1_FIND_EQUAL_OR_GREATER, 5, 10},
        {BSS1_FIND_LESS, 10, 0},
        {BSS1_FIND_LESS, 20, 10},
        {BSS1_FIND_LESS, 25, 20},
        {BSS1_FIND_LESS, 5, 0},
        {BSS1_FIND_LESS, 35, 30},
        {BSS1_FIND_EQUAL_OR_LESS, 25, 20},
        {BSS1_FIND_EQUAL_OR_LESS, 20, 20},
        {BSS1_FIND_EQUAL_OR_LESS, 5, 0},
        {BSS1_FIND_EQUAL_OR_LESS, 35, 30},
        {7, 20, 20}, // an unknown mode searches as BSS1_FIND_EQUAL
        {7, 25, 0},
        {-1, 30, 30},
    };
    for (const auto &c : cases) {
        // Starts as a non-null value so that the null expected after a miss must have been stored
        // by the call.
        void *element = reinterpret_cast<void *>(1);
        const uint32_t status =
            BSS1_FindFixedKey(table, &c.key, sizeof(int), 3, compare_ints, &element, c.mode);
        if (c.expected == 0) {
            EXPECT_EQ(status, STC1_NotThere) << "mode " << c.mode << " key " << c.key;
            EXPECT_EQ(element, nullptr);
        } else {
            // Has to stop the test on failure, because the next check dereferences element.
            ASSERT_EQ(status, STC1_Success) << "mode " << c.mode << " key " << c.key;
            EXPECT_EQ(*static_cast<int *>(element), c.expected)
                << "mode " << c.mode << " key " << c.key;
        }
    }
    void *element = nullptr;
    // Both 4 and 6 are even, so the result must be the earlier one, at index 2. The search after
    // it passes a count of 2, which leaves both out of reach.
    static const int odds[] = {1, 3, 4, 6};
    EXPECT_EQ(
        BSS1_FindFixedKey(odds, nullptr, sizeof(int), 4, is_even, &element, BSS1_FIND_FIRST_MATCH),
        STC1_Success);
    EXPECT_EQ(element, &odds[2]);
    EXPECT_EQ(
        BSS1_FindFixedKey(odds, nullptr, sizeof(int), 2, is_even, &element, BSS1_FIND_FIRST_MATCH),
        STC1_NotThere);
    // Equals odds[0], so only the count of 0 can make this search fail.
    const int key = 1;
    EXPECT_EQ(
        BSS1_FindFixedKey(odds, &key, sizeof(int), 0, compare_ints, &element, BSS1_FIND_EQUAL),
        STC1_NotThere);
}

// A table of 2^31 - 1 elements is never touched: the comparison answers by
// position, and the search must reach both ends without overflow of
// low + high.
int32_t by_position(const void *key, const void *e, uint32_t) {
    const auto target = *static_cast<const uintptr_t *>(key);
    // The element pointer is used as a number and must not be dereferenced, since no table lies
    // behind it. The key does point at a real uintptr_t.
    const auto at = reinterpret_cast<uintptr_t>(e);
    return target == at ? BSS1_REL_EQUAL : target > at ? BSS1_REL_GREATER : BSS1_REL_LESS;
}

TEST(FindFixedKey, LargestCountBisectsWithoutOverflow) {
    const int32_t count = INT32_MAX;
    // The first two and the last two positions drive the bisection to either end. With base 1 and
    // element size 1, an element's address equals its position counted from 1.
    for (const int32_t position : {1, 2, count - 1, count}) {
        const uintptr_t target = static_cast<uintptr_t>(position); // table at address 1, size 1
        void *element = nullptr;
        ASSERT_EQ(BSS1_FindFixedKey(reinterpret_cast<void *>(1), &target, 1, count, by_position,
                                    &element, BSS1_FIND_EQUAL),
                  STC1_Success);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(element), target);
    }
    // A key above the last element: low passes the largest count.
    const uintptr_t beyond = static_cast<uintptr_t>(count) + 1;
    void *element = nullptr;
    EXPECT_EQ(BSS1_FindFixedKey(reinterpret_cast<void *>(1), &beyond, 1, count, by_position,
                                &element, BSS1_FIND_GREATER),
              STC1_NotThere);
    ASSERT_EQ(BSS1_FindFixedKey(reinterpret_cast<void *>(1), &beyond, 1, count, by_position,
                                &element, BSS1_FIND_LESS),
              STC1_Success);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(element), static_cast<uintptr_t>(count));
}

// ---- sorts ----------------------------------------------------------------

struct Record {
    int key;
    // The position before sorting. The comparison ignores it, so records with equal keys tie and
    // it reveals whether their order was kept.
    int serial;
};

int32_t compare_records(const void *a, const void *b, uint32_t) {
    return compare_ints(&static_cast<const Record *>(a)->key, &static_cast<const Record *>(b)->key,
                        sizeof(int));
}

TEST(Sort, BothMethodsAgreeWithStdSort) {
    std::mt19937 rng(11);
    for (const int32_t method : {BSS1_SORT_SHELL, BSS1_SORT_INSERTION}) {
        // Includes the empty table and single elements, where there is nothing to order.
        for (const int n : {0, 1, 2, 3, 4, 5, 12, 13, 14, 40, 41, 100, 1000}) {
            // A range of 3 makes long runs of duplicates, while the large one gives mostly
            // distinct values.
            for (const int range : {3, 1000000}) {
                std::vector<int> v(n);
                for (auto &x : v)
                    x = static_cast<int>(rng() % range);
                std::vector<int> expected = v;
                std::sort(expected.begin(), expected.end());
                ASSERT_EQ(BSS1_SortList(v.data(), sizeof(int), n, compare_ints, method),
                          STC1_Success);
                ASSERT_EQ(v, expected) << "method " << method << " n " << n;
            }
        }
    }
}

TEST(Sort, InsertionSortIsStable) {
    std::mt19937 rng(5);
    std::vector<Record> v(500);
    for (int i = 0; i < 500; ++i)
        v[i] = {static_cast<int>(rng() % 7), i};
    std::vector<Record> expected = v;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Record &a, const Record &b) { return a.key < b.key; });
    // Called directly, not through BSS1_SortList. With 500 records and only 7 keys, ties are
    // certain.
    ASSERT_EQ(WXRSS_InsertionSort(v.data(), sizeof(Record), 500, compare_records), STC1_Success);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(v[i].key, expected[i].key);
        EXPECT_EQ(v[i].serial, expected[i].serial);
    }
}

TEST(Sort, UnknownMethodIsBadArgument) {
    int v[] = {2, 1};
    // These values are invalid only while no sort method has a constant next to these two; adding
    // one there means choosing others here.
    for (const int32_t unknown : {BSS1_SORT_INSERTION + 1, BSS1_SORT_SHELL - 1})
        EXPECT_EQ(BSS1_SortList(v, sizeof(int), 2, compare_ints, unknown), STC1_BadArgument);
    EXPECT_EQ(v[0], 2);
}

TEST(Sort, ShortageLeavesTheTableUntouched) {
    for (const int32_t method : {BSS1_SORT_SHELL, BSS1_SORT_INSERTION}) {
        int v[] = {3, 1, 2};
        // The lambda may run more than once on the same v, so a run that fails has to leave 3, 1,
        // 2 in place for the next one.
        const int64_t allocations = wxr_test::ForEachAllocationFailure([&](int64_t) {
            const uint32_t status = BSS1_SortList(v, sizeof(int), 3, compare_ints, method);
            if (status == STC1_Success) return v[0] == 1 && v[1] == 2 && v[2] == 3;
            return status == STC1_Shortage && v[0] == 3 && v[1] == 1 && v[2] == 2;
        });
        EXPECT_EQ(allocations, 1) << "one scratch element";
    }
    // Counts below 2 need no scratch element.
    int one = 1;
    // With a failure armed, success shows that sorting one element allocates nothing. Disarm
    // follows the sort so that the failure does not stay armed for later code.
    wxr_test::FailAllocation(0);
    EXPECT_EQ(WXRSS_ShellSort(&one, sizeof(int), 1, compare_ints), STC1_Success);
    EXPECT_FALSE(wxr_test::Disarm());
}

} // namespace
