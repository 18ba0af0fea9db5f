// SPDX-License-Identifier: Apache-2.0
// Name patterns: what the compiler makes of a pattern, the matcher on chosen
// cases, and the matcher against fnmatch(3) on a generated table of patterns
// and names wherever the two syntaxes agree.
#include "fsi/internal.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using wxrfs::constraint_kind;
using wxrfs::pattern_t;

struct Compiled {
    pattern_t pattern;
    std::string text; // the literals point into it
    uint32_t rc;
};

// Compiles into a heap object, so that the literals keep their text.
std::unique_ptr<Compiled> compile(const std::string &text) {
    auto c = std::make_unique<Compiled>();
    c->text = text;
    c->rc = wxrfs::build_constraints(&c->pattern, c->text.data(), c->text.size());
    return c;
}

bool matches(const std::string &pattern, const std::string &name) {
    auto c = compile(pattern);
    EXPECT_EQ(c->rc, FSI1_Success) << pattern;
    return wxrfs::satisfies_constraints(
        &c->pattern, reinterpret_cast<const unsigned char *>(name.data()), name.size());
}

bool in_set(const wxrfs::constraint_t &k, unsigned char c) {
    return (k.mask[c / 8] >> (c % 8) & 1) != 0;
}

TEST(Pattern, StarLiteralCompilesToOneLiteralAfterTheStar) {
    auto c = compile("*.txt");
    ASSERT_EQ(c->rc, FSI1_Success);
    ASSERT_EQ(c->pattern.count, 1u);
    const auto &k = c->pattern.constraints[0];
    EXPECT_EQ(k.kind, constraint_kind::literal);
    EXPECT_EQ(k.restart, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(k.text), k.length), ".txt");
}

TEST(Pattern, PartsAndTheirRestartIndexes) {
    // a ? [xy] * b * c *  ->  literal, any, set, literal(restart 4),
    // literal(restart 5), rest(restart 0)
    auto c = compile("a?[xy]*b*c*");
    ASSERT_EQ(c->rc, FSI1_Success);
    ASSERT_EQ(c->pattern.count, 6u);
    const constraint_kind kinds[] = {constraint_kind::literal, constraint_kind::any,
                                     constraint_kind::set,     constraint_kind::literal,
                                     constraint_kind::literal, constraint_kind::rest};
    const uint64_t restarts[] = {0, 0, 0, 4, 5, 0};
    for (uint64_t i = 0; i < 6; ++i) {
        EXPECT_EQ(c->pattern.constraints[i].kind, kinds[i]) << i;
        EXPECT_EQ(c->pattern.constraints[i].restart, restarts[i]) << i;
    }
    EXPECT_EQ(compile("")->pattern.constraints[0].kind, constraint_kind::rest);
    EXPECT_EQ(compile("")->pattern.count, 1u);
}

TEST(Pattern, SetsAndRanges) {
    struct Case {
        const char *pattern;
        const char *members;
    } cases[] = {
        {"[a-c]", "abc"},
        {"[z-a]", "z-a"},                           // backwards: three members
        {"[x-Z]", "xyzABCDEFGHIJKLMNOPQRSTUVWXYZ"}, // across the runs, in their order
        {"[8-9a]", "89a"},
        {"[Z-a]", "Z-a"}, // a comes before Z in the order
        {"[a-]", "a-"},
        {"[-a]", "-a"},
        {"[.-/]", ".-/"}, // not in the order: no range
        {"[\x80-\xff]", "\x80-\xff"},
        {"[]", ""},
        {"[!a]", "!a"},
    };
    for (const Case &t : cases) {
        auto c = compile(t.pattern);
        ASSERT_EQ(c->rc, FSI1_Success) << t.pattern;
        ASSERT_EQ(c->pattern.count, 1u) << t.pattern;
        const auto &k = c->pattern.constraints[0];
        ASSERT_EQ(k.kind, constraint_kind::set) << t.pattern;
        for (int b = 0; b < 256; ++b) {
            const bool member = std::strchr(t.members, b) != nullptr && b != 0;
            EXPECT_EQ(in_set(k, static_cast<unsigned char>(b)), member) << t.pattern << " " << b;
        }
    }
}

TEST(Pattern, TooManyPartsOrAnOpenSetIsTooComplex) {
    const std::string sixteen = "a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?";
    EXPECT_EQ(compile(sixteen.substr(0, 16))->rc, FSI1_Success);
    EXPECT_EQ(compile(sixteen.substr(0, 17))->rc, FSI1_TooComplex);
    EXPECT_EQ(compile(sixteen.substr(0, 16) + "*")->rc, FSI1_TooComplex);
    auto fifteen = compile(sixteen.substr(0, 15) + "*");
    EXPECT_EQ(fifteen->rc, FSI1_Success);
    EXPECT_EQ(fifteen->pattern.count, 16u);
    EXPECT_EQ(compile("*a*b*c**?" + sixteen.substr(0, 11))->rc, FSI1_Success);
    for (const char *open : {"[", "[abc", "a*[", "[a-z"}) {
        auto c = compile(open);
        EXPECT_EQ(c->rc, FSI1_TooComplex) << open;
        EXPECT_EQ(c->pattern.count, 0u) << open;
    }
}

TEST(Pattern, Matches) {
    struct Case {
        const char *pattern;
        const char *name;
        bool match;
    } cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", ".txt", true},
        {"*.txt", "a.txt.d", false},
        {"*.txt", "a.txt.txt", true}, // the star takes "a.txt"
        {"*x", "xx", true},
        {"*x", "x", true},
        {"*x", "", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "-x", false},
        {"[a-c]x", "bxx", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZcX", false},
        {"a*bc*bd", "abcbcbd", true}, // the first try of "bc" is not the one
        {"*ab?", "aabab", false},
        {"*ab?", "aababc", true},
        {"*?", "", false},
        {"*?", "a", true},
        {"?*", "a", true},
        {"**", "", true},
        {"*", "anything at all", true},
        {"", ".", true},
        {"a", "a", true},
        {"a", "ab", false},
        {"ab", "a", false},
        {"?", "", false},
        {"*a*", "bab", true},
        {"*a*", "bbb", false},
        {"\\*", "\\x", true}, // the backslash is a byte like any other
        {"*/x", "a/x", true},
        {"[]x", "x", false},
        {"*\xe9t\xe9", "caf\xe9t\xe9", true},
        {"[\x80-\xff]", "\xff", true},
        {"[\x80-\xff]", "-", true},
        {"[\x80-\xff]", "\xfe", false},
        {"[a-z]", "\xe1", false},
    };
    for (const Case &t : cases)
        EXPECT_EQ(matches(t.pattern, t.name), t.match) << t.pattern << " on " << t.name;
}

// The worst patterns for a matcher that backtracks over every star: each
// call must end quickly (the test would time out otherwise), with the right
// answer.
TEST(Pattern, PathologicalPatternsStayPolynomial) {
    const std::string many_a(20000, 'a');
    EXPECT_FALSE(matches("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", many_a));
    EXPECT_TRUE(matches("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", many_a));
    EXPECT_FALSE(matches("*aaaaaaaaaaaaaaab*", many_a));
    EXPECT_FALSE(matches("*??????????b?", many_a));
}

// ---- against fnmatch ------------------------------------------------------

// Pieces from which the generated patterns are made: only what both syntaxes
// read alike (no backslash, no negation, no ']' first in a set, no '[' in a
// set, ranges only within a-z, A-Z or 0-9 and forwards, no empty set).
const char *const pieces[] = {
    "a",          "b",    ".",     "-",     "\xe9",  "\x80", "\xff", "ab",    "ba",
    "a.",         "*",    "*",     "*",     "?",     "?",    "[ab]", "[a-b]", "[b\xe9]",
    "[\x80\xff]", "[.-]", "[a-z]", "[0-9]", "[A-Z]", "[-a]", "[b-]", "[a-a]",
};

// Name bytes: each matters to some piece above.
const char name_bytes[] = {'a', 'b', '.', '-', '\xe9', '\x80', '\xff', 'A', '5'};

std::vector<std::string> all_names(size_t max_length) {
    std::vector<std::string> names{""};
    size_t begin = 0;
    for (size_t length = 1; length <= max_length; ++length) {
        const size_t end = names.size();
        for (size_t i = begin; i < end; ++i)
            for (char b : name_bytes)
                names.push_back(names[i] + b);
        begin = end;
    }
    return names;
}

TEST(Pattern, AgreesWithFnmatch) {
    // Every name of up to 3 bytes, and longer ones at random.
    std::vector<std::string> names = all_names(3);
    std::mt19937 random(20240613);
    std::uniform_int_distribution<size_t> byte(0, std::size(name_bytes) - 1);
    std::uniform_int_distribution<int> length(4, 12);
    for (int i = 0; i < 600; ++i) {
        std::string name;
        for (int n = length(random); n > 0; --n)
            name += name_bytes[byte(random)];
        names.push_back(name);
    }
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> count(1, 6);
    uint64_t checked = 0, matched = 0;
    for (int p = 0; p < 2000; ++p) {
        std::string text;
        for (int n = count(random); n > 0; --n)
            text += pieces[piece(random)];
        auto c = compile(text);
        ASSERT_EQ(c->rc, FSI1_Success) << text;
        for (const std::string &name : names) {
            const bool ours = wxrfs::satisfies_constraints(
                &c->pattern, reinterpret_cast<const unsigned char *>(name.data()), name.size());
            const bool theirs = fnmatch(text.c_str(), name.c_str(), 0) == 0;
            ASSERT_EQ(ours, theirs) << "pattern \"" << text << "\" name \"" << name << "\"";
            ++checked;
            matched += ours;
        }
    }
    // The table is worth something only if both outcomes are common.
    EXPECT_GT(matched, checked / 100);
    EXPECT_LT(matched, checked - checked / 100);
}

} // namespace
