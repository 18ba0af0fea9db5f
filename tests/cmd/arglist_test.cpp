// SPDX-License-Identifier: Apache-2.0
// Argument trees and keyword parsing: tree shapes, parentheses and their
// nesting bound, storage chunks, every parse result with its exact message,
// and the no-storage paths.
#include <gtest/gtest.h>

#include "cmd/internal.h"
#include "failalloc.h"
#include "runtime/arena.h"
#include "support.h"

#include <string>
#include <vector>

namespace {

using lex1_test::Build;
using lex1_test::Capture;
using lex1_test::Render;

// Holds the tree built from one text for the length of a test. Build leaves root null when the
// text is refused and puts the status in rc, so a test checks rc before it follows root.
struct Tree {
    LEX1_list_t *root = nullptr;
    uint32_t rc = 0;
    explicit Tree(const std::string &text) { root = Build(text, &rc); }
    // A refused text leaves nothing to free, and LEX1_FreeArgList answers null with
    // LEX1_InvalidHandle, so without this check the tests of bad input would fail here. Otherwise
    // the expectation checks that the tree is still a valid root after what the test did to it.
    ~Tree() {
        if (root != nullptr) {
            EXPECT_EQ(LEX1_FreeArgList(root), LEX1_Success);
        }
    }
};

// ---- trees ------------------------------------------------------------------

struct TreeCase {
    // In the rendered form a keyword's value stands in square brackets and a list in parentheses,
    // so b=[(1 2 3)] is a keyword whose value holds one list, while a=[] is a keyword with an
    // empty value.
    const char *input;
    const char *rendered;
};

class Trees : public testing::TestWithParam<TreeCase> {};

// The two assertions stop the case before Render would follow a null root.
TEST_P(Trees, BuildAsTabled) {
    Tree t(GetParam().input);
    ASSERT_EQ(t.rc, LEX1_Success);
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(Render(t.root), GetParam().rendered);
}

// A keyword needs a name before a single = or a colon: 12=3 and 's'=3 give two plain arguments,
// and so does a==b. A value takes one argument, which may itself be a keyword: in a=b=c d, b
// becomes the value of a and c the value of b, then both are complete and d belongs to the root.
// In the same way level=1.1 keeps the first 1 as its value and leaves the second beside the
// keyword.
const TreeCase tree_cases[] = {
    {"a b=c (d e)", "a b=[c] (d e)"},
    {"b = (1 2 3)", "b=[(1 2 3)]"},
    {"b=1 2", "b=[1] 2"},
    {"b:1", "b=[1]"},
    {"x,y;z", "x y z"},
    {"a==b", "a b"},
    {"a + - b", "a b"},
    {"12=3", "12 3"},
    {"'s'=3", "s 3"},
    {"a=", "a=[]"},
    {"a=b=c d", "a=[b=[c]] d"},
    {"((a) b) ()", "((a) b) ()"},
    {"f(x)", "f (x)"},
    {"k=(a=1 b=(2 3)) z", "k=[(a=[1] b=[(2 3)])] z"},
    {"ERROR (unit=wxrss FLOW) (entry=CSV1_ level=1.1 ALL)",
     "ERROR (unit=[wxrss] FLOW) (entry=[CSV1_] level=[1] 1 ALL)"},
    {"", ""},
};

INSTANTIATE_TEST_SUITE_P(ArgList, Trees, testing::ValuesIn(tree_cases));

TEST(ArgList, LinksDepthsAndTokenFields) {
    Tree t("a b=c\n (d 'e f')");
    ASSERT_EQ(t.rc, LEX1_Success);
    LEX1_list_t *root = t.root;
    EXPECT_EQ(root->root, root);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->enclosing, nullptr);
    EXPECT_EQ(root->owner, nullptr);
    EXPECT_EQ(root->depth, -1);
    // The chain of storage blocks hangs on the root, while the value list below has a null chain.
    // That is why a tree is freed through its root.
    EXPECT_NE(root->chunks, nullptr);
    ASSERT_EQ(root->count, 3u);

    LEX1_arg_t *a = root->first;
    EXPECT_EQ(a->type, LEX1_ARG_TOKEN);
    EXPECT_STREQ(a->data.text, "a");
    EXPECT_EQ(a->kind, LEX1_KIND_NAME);
    EXPECT_EQ(a->info.token.line, 1u);
    EXPECT_EQ(a->info.token.index, 0u);

    LEX1_arg_t *b = a->next;
    EXPECT_EQ(b->type, LEX1_ARG_KEYWORD);
    EXPECT_STREQ(b->data.text, "b");
    EXPECT_EQ(b->length, 1u);
    // A keyword has its name in data.text and its value in info.value, which is a list even when
    // it holds a single argument. A list argument, further down, has its list in data.list
    // instead, so the type must be looked at before either field is followed.
    LEX1_list_t *value = b->info.value;
    EXPECT_EQ(value->owner, b);
    EXPECT_EQ(value->parent, root);
    EXPECT_EQ(value->enclosing, root);
    EXPECT_EQ(value->root, root);
    EXPECT_EQ(value->depth, 0);
    EXPECT_EQ(value->chunks, nullptr);
    ASSERT_EQ(value->count, 1u);
    EXPECT_STREQ(value->first->data.text, "c");
    EXPECT_EQ(value->first->next, nullptr);

    LEX1_arg_t *l = b->next;
    EXPECT_EQ(l->type, LEX1_ARG_LIST);
    EXPECT_EQ(l->next, nullptr);
    LEX1_list_t *inner = l->data.list;
    EXPECT_EQ(inner->owner, l);
    EXPECT_EQ(inner->parent, root);
    EXPECT_EQ(inner->depth, 0) << "closed";
    ASSERT_EQ(inner->count, 2u);
    LEX1_arg_t *e = inner->first->next;
    EXPECT_STREQ(e->data.text, "e f");
    EXPECT_EQ(e->kind, LEX1_KIND_STRING);
    EXPECT_EQ(e->info.token.line, 2u);
    EXPECT_EQ(e->info.token.index, 2u);
    EXPECT_EQ(e->next, nullptr);
}

// A keyword may go without a value at the end of the input, as the tabled case a= shows, but not
// right before a closing parenthesis: (a=) and a=) b fail like unbalanced input.
TEST(ArgList, ParenthesisErrorsGiveSeven) {
    for (const char *input : {")", "a)", "(", "((a)", "(a=)", "a=) b"}) {
        Tree t(input);
        EXPECT_EQ(t.rc, LEX1_Parenthesis) << input;
        EXPECT_EQ(t.root, nullptr) << input;
    }
}

// The scanner's status comes through unchanged. In (a 'b the list is still open too, yet the
// unclosed string is what gets reported.
TEST(ArgList, ScanFailureEndsWithItsStatus) {
    for (const char *input : {"a 'b", "(a 'b", "k='b"}) {
        Tree t(input);
        EXPECT_EQ(t.rc, LEX1_UnclosedString) << input;
        EXPECT_EQ(t.root, nullptr) << input;
    }
}

TEST(ArgList, NestingIsBoundedAt64) {
    {
        Tree t(std::string(64, '(') + "x" + std::string(64, ')'));
        ASSERT_EQ(t.rc, LEX1_Success);
        const LEX1_list_t *l = t.root;
        // Each step goes one parenthesis deeper, so after 64 steps l is the innermost list, the
        // one that holds x. The type is asserted first because data.list means a list only in an
        // argument of that type.
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(l->count, 1u);
            ASSERT_EQ(l->first->type, LEX1_ARG_LIST);
            l = l->first->data.list;
        }
        EXPECT_STREQ(l->first->data.text, "x");
    }
    {
        Tree t(std::string(65, '(') + "x" + std::string(65, ')'));
        EXPECT_EQ(t.rc, LEX1_Parenthesis);
    }
    {
        // Sequential lists do not add up: only lists open at once count.
        std::string many;
        for (int i = 0; i < 200; ++i)
            many += "(a)";
        Tree t(many);
        EXPECT_EQ(t.rc, LEX1_Success);
        EXPECT_EQ(t.root->count, 200u);
    }
}

// Both the nesting bound and the missing closing parentheses lead to this status. The length shows
// that input far past the bound ends with a status and does not use up the stack.
TEST(ArgList, ConsoleLineOf200000OpenParenthesesGivesSeven) {
    Tree t(std::string(200000, '('));
    EXPECT_EQ(t.rc, LEX1_Parenthesis);
    EXPECT_EQ(t.root, nullptr);
}

// The block sizes and the rounding checked here are those of the arena, so a change to its header,
// its first block or its alignment changes these numbers as well.
TEST(ArgList, StorageIsCarvedFromTheBlockAtHand) {
    const std::string big(5000, 'x');
    Tree t("a b " + big + " c");
    ASSERT_EQ(t.rc, LEX1_Success);
    // The root (64 bytes), a and b (64 + text + NUL, raised to 128) fill the
    // first block of 4 KiB. The big argument (5,120) gets a block of its own
    // (the request and the 32-byte header, raised to 8 KiB), linked behind
    // the first because it has less room left; c is carved from the first.
    auto *at_hand = static_cast<WXRSS_arena_block_t *>(t.root->chunks);
    ASSERT_NE(at_hand, nullptr);
    // The root lies inside the first block, right behind the header. Code that releases the blocks
    // must therefore have read what it needs from the root before that block goes.
    EXPECT_EQ(reinterpret_cast<char *>(t.root), reinterpret_cast<char *>(at_hand + 1));
    EXPECT_EQ(at_hand->size, 4096u);
    // The header counts as used: 32 + 64 + 384 = 480 bytes, which leaves 3,616 of the 4,096. The
    // three arguments of 128 bytes are a, b and c, so c did land here after the big one.
    EXPECT_EQ(at_hand->used, 32u + 64 + 3 * 128);
    ASSERT_NE(at_hand->next, nullptr);
    EXPECT_EQ(at_hand->next->size, 8192u);
    // The big argument needs 64 + 5,000 + 1 = 5,065 bytes, raised to 5,120. With the header 5,152
    // of 8,192 are used and 3,040 remain, less than the 3,616 bytes free in the first block, which
    // therefore stays at the head of the chain.
    EXPECT_EQ(at_hand->next->used, 32u + 5120);
    EXPECT_EQ(at_hand->next->next, nullptr);
    EXPECT_EQ(Render(t.root), "a b " + big + " c");
}

TEST(ArgList, NullArgumentsAreRefused) {
    LEX1_handle_t h;
    ASSERT_EQ(LEX1_New(&h, 2, nullptr, nullptr), LEX1_Success);
    EXPECT_EQ(LEX1_ArgList(h, nullptr), LEX1_InvalidArgument);
    EXPECT_EQ(LEX1_Delete(&h), LEX1_Success);
    // The count goes in as the capacity of pos and comes back as the number of arguments taken.
    // With a capacity and a minimum of 1, the empty list fails on the minimum.
    uint32_t npos = 1;
    LEX1_arg_t *pos[1];
    Capture out;
    EXPECT_EQ(LEX1_Parse(out.stream, nullptr, LEX1_PARSE_ALL, 1, &npos, pos, 0, nullptr, nullptr,
                         nullptr),
              LEX1_PositionalNeeded)
        << "a null list is an empty one";
    EXPECT_EQ(out.Close(), "Positional argument required\n");
}

// The inner list is refused because it is not the root. The refusal must leave the tree whole: the
// destructor of t frees it afterwards and expects success.
TEST(ArgList, FreeRefusesWhatIsNotARoot) {
    Tree t("a (b)");
    EXPECT_EQ(LEX1_FreeArgList(nullptr), LEX1_InvalidHandle);
    EXPECT_EQ(LEX1_FreeArgList(t.root->first->next->data.list), LEX1_InvalidHandle);
}

// Each round repeats the same call on a fresh handle and lets a later allocation fail, until a
// round passes in which none failed. That round ends the loop, so the number of allocations need
// not be known here.
TEST(ArgList, NoStorageGivesThreeAndNoTree) {
    const std::string line = "ERROR (unit=wxrss FLOW) " + std::string(300, 'q') + " (x (y z))";
    for (int64_t k = 0;; ++k) {
        LEX1_handle_t h;
        ASSERT_EQ(LEX1_New(&h, 2, nullptr, nullptr), LEX1_Success);
        ASSERT_EQ(LEX1_String(h, line.data(), line.size()), LEX1_Success);
        // A pointer that is neither null nor valid, so the check for null below shows that
        // LEX1_ArgList stored null itself when it failed.
        LEX1_list_t *root = reinterpret_cast<LEX1_list_t *>(1);
        // Armed only after the handle has its input and disarmed right after the call, so the
        // failures fall within LEX1_ArgList and not in the setup or in the test's own output.
        wxr_test::FailAllocation(k);
        const uint32_t rc = LEX1_ArgList(h, &root);
        const bool failed = wxr_test::Disarm();
        // The handle goes before the tree is freed: a finished tree has its own storage and does
        // not depend on the handle it was read from.
        LEX1_Delete(&h);
        if (!failed) {
            ASSERT_EQ(rc, LEX1_Success);
            LEX1_FreeArgList(root);
            // Success at round k means that k rounds failed before it, so at least four different
            // allocations were made to fail.
            EXPECT_GT(k, 3);
            break;
        }
        // A token buffer that cannot grow fails the scan (1); tree storage gives 3.
        EXPECT_TRUE(rc == LEX1_NoStorage || rc == LEX1_NoTokenStorage) << k << ": " << rc;
        EXPECT_EQ(root, nullptr);
    }
}

// ---- parsing ------------------------------------------------------------------

struct Parsed {
    uint32_t rc;
    std::string message;
    std::vector<std::string> positional, keywords; // rendered; "-" for an empty slot
    uint32_t npos, nkw;
};

// What a case passes to LEX1_Parse, with defaults that expect no arguments at all. The call gets
// no length for the name table, so kw_cap must not be larger than the number of names.
struct Spec {
    uint32_t flags = LEX1_PARSE_ALL;
    uint32_t pos_min = 0, pos_cap = 0, kw_min = 0, kw_cap = 0;
    std::vector<const char *> names = {}; // empty: no table
};

// The mark keeps an empty slot visible in its place, which matters with a table, where the place
// of a slot tells which name it belongs to.
std::string render_slot(const LEX1_arg_t *a) {
    return a == nullptr ? "-" : lex1_test::RenderArg(a);
}

Parsed parse(LEX1_list_t *list, const Spec &s) {
    Capture out;
    // One element more than the capacity keeps data() from being null when the capacity is 0. A
    // null array has a meaning of its own to LEX1_Parse: the capacities are then taken from the
    // minimums.
    std::vector<LEX1_arg_t *> pos(s.pos_cap + 1, nullptr), kw(s.kw_cap + 1, nullptr);
    Parsed p{};
    p.npos = s.pos_cap;
    p.nkw = s.kw_cap;
    p.rc = LEX1_Parse(out.stream, list, s.flags, s.pos_min, &p.npos, pos.data(), s.kw_min, &p.nkw,
                      kw.data(), s.names.empty() ? nullptr : s.names.data());
    p.message = out.Close();
    for (uint32_t i = 0; i < p.npos; ++i)
        p.positional.push_back(render_slot(pos[i]));
    // With a table, a value goes to the slot of its name, so a count does not tell which slots are
    // filled: size=2 with colour and size leaves slot 0 empty and fills slot 1. On success the
    // whole table is therefore shown, and after a failure nothing. Without a table the slots fill
    // in order and the count is enough. A slot holds the bare value with a table, and the whole
    // keyword, such as x=[1], without one.
    const uint32_t shown = s.names.empty() ? p.nkw : (p.rc == LEX1_Success ? s.kw_cap : 0);
    for (uint32_t i = 0; i < shown; ++i)
        p.keywords.push_back(render_slot(kw[i]));
    return p;
}

struct ParseCase {
    const char *name;
    const char *input;
    Spec spec;
    uint32_t rc;
    const char *message;
    std::vector<std::string> positional, keywords;
};

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, AsTabled) {
    const ParseCase &c = GetParam();
    Tree t(c.input);
    ASSERT_EQ(t.rc, LEX1_Success);
    const Parsed p = parse(t.root, c.spec);
    EXPECT_EQ(p.rc, c.rc);
    EXPECT_EQ(p.message, c.message);
    EXPECT_EQ(p.positional, c.positional);
    EXPECT_EQ(p.keywords, c.keywords);
    // A failed parse reports no arguments, even those it had already taken: for a b with one slot,
    // a fits and b does not, and both counts still come back as 0.
    if (p.rc != LEX1_Success) {
        EXPECT_EQ(p.npos + p.nkw, 0u);
    }
}

// Both names begin with l, so l is ambiguous while le and li each match one name. In the next
// table in is also the start of info, and an exact match gets no preference. A word longer than a
// name, such as levels, does not match it.
const std::vector<const char *> level_list{"level", "list"};
const std::vector<const char *> in_info{"in", "info"};
const std::vector<const char *> colours{"colour", "size"};

// LISTS lets a list fill a positional slot. KEYWORD_LISTS lets a keyword's value be empty or be a
// keyword itself; a single list in parentheses is accepted as a value without it. QUIET drops the
// message about a missing argument when none are left, but not when the parse stopped at an
// argument of the wrong sort, as with X where a keyword is required.
constexpr uint32_t ALL = LEX1_PARSE_ALL, LISTS = LEX1_PARSE_LISTS,
                   KEYWORD_LISTS = LEX1_PARSE_KEYWORD_LISTS, QUIET = LEX1_PARSE_QUIET_MISSING;

// Cases that expect no arguments leave the last two fields out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const ParseCase parse_cases[] = {
    // keyword tables and abbreviation
    {"AbbreviationLe",
     "le=1",
     {.kw_cap = 2, .names = level_list},
     LEX1_Success,
     "",
     {},
     {"1", "-"}},
    {"AbbreviationLi",
     "li=2",
     {.kw_cap = 2, .names = level_list},
     LEX1_Success,
     "",
     {},
     {"-", "2"}},
    {"CaseIgnored",
     "LEVEL=3 LIST=4",
     {.kw_cap = 2, .names = level_list},
     LEX1_Success,
     "",
     {},
     {"3", "4"}},
    {"Ambiguous",
     "l=1",
     {.kw_cap = 2, .names = level_list},
     LEX1_AmbiguousKeyword,
     "Ambiguous keyword argument: \"l=1\"\n"},
    {"ExactDoesNotWin",
     "in=x",
     {.kw_cap = 2, .names = in_info},
     LEX1_AmbiguousKeyword,
     "Ambiguous keyword argument: \"in=x\"\n"},
    {"Unrecognized",
     "colour=red",
     {.kw_cap = 2, .names = level_list},
     LEX1_UnknownKeyword,
     "Unrecognized keyword argument: \"colour=red\"\n"},
    {"LongerThanTableName",
     "levels=1",
     {.kw_cap = 2, .names = level_list},
     LEX1_UnknownKeyword,
     "Unrecognized keyword argument: \"levels=1\"\n"},
    {"Duplicate",
     "level=1 le=2",
     {.kw_cap = 2, .names = level_list},
     LEX1_DuplicateKeyword,
     "Duplicate keyword argument: \"le=2\"\n"},
    {"ValueListTakenAsIs",
     "colour=(red blue)",
     {.kw_cap = 2, .names = colours},
     LEX1_Success,
     "",
     {},
     {"(red blue)", "-"}},
    {"EmptyValueNeedsKeywordLists",
     "colour=",
     {.kw_cap = 2, .names = colours},
     LEX1_ListNotAllowed,
     "Argument list not allowed: \"colour=()\"\n"},
    {"EmptyValueWithKeywordLists",
     "colour=",
     {.flags = ALL | KEYWORD_LISTS, .kw_cap = 2, .names = colours},
     LEX1_Success,
     "",
     {},
     {"()", "-"}},
    {"KeywordValueIsKeyword",
     "colour=a=b",
     {.flags = ALL | KEYWORD_LISTS, .kw_cap = 2, .names = colours},
     LEX1_Success,
     "",
     {},
     {"a=[b]", "-"}},
    // slots
    {"PositionalAndKeywords",
     "a size=2 b",
     {.pos_min = 1, .pos_cap = 2, .kw_min = 1, .kw_cap = 2, .names = colours},
     LEX1_Success,
     "",
     {"a", "b"},
     {"-", "2"}},
    {"KeywordsInOrderWithoutTable",
     "x=1 y=(2)",
     {.kw_cap = 3},
     LEX1_Success,
     "",
     {},
     {"x=[1]", "y=[(2)]"}},
    {"KeywordBeyondSlots",
     "a=1 b=2",
     {.kw_cap = 1},
     LEX1_KeywordBeyond,
     "Keyword argument not allowed: \"b=2\"\n"},
    {"NoKeywordsExpected",
     "p a=1",
     {.pos_cap = 1},
     LEX1_NoKeywords,
     "Keyword argument not allowed: \"a=1\"\n"},
    {"PositionalBeyondSlots",
     "a b",
     {.pos_cap = 1},
     LEX1_PositionalBeyond,
     "Positional argument not allowed: \"b\"\n"},
    {"ListNeedsLists",
     "(a b)",
     {.pos_cap = 1},
     LEX1_ListNotAllowed,
     "Argument list not allowed: \"(a b)\"\n"},
    {"ListWithLists",
     "(a b)",
     {.flags = ALL | LISTS, .pos_cap = 1},
     LEX1_Success,
     "",
     {"(a b)"},
     {}},
    {"ArgumentWrittenWhole",
     "x (a (b c) k=v k2=(x y) 'q r')",
     {.pos_cap = 1},
     LEX1_PositionalBeyond,
     "Positional argument not allowed: \"(a (b c) k=v k2=(x y) q r)\"\n"},
    // missing arguments: the message shows the argument the parse stopped at
    {"PositionalRequired",
     "",
     {.pos_min = 1, .pos_cap = 1},
     LEX1_PositionalNeeded,
     "Positional argument required\n"},
    {"PositionalRequiredQuiet",
     "",
     {.flags = ALL | QUIET, .pos_min = 1, .pos_cap = 1},
     LEX1_PositionalNeeded,
     ""},
    {"PositionalRequiredKeywordGiven",
     "k=v",
     {.flags = 0, .pos_min = 1, .pos_cap = 1, .kw_cap = 0},
     LEX1_NoKeywords,
     "Keyword argument not allowed: \"k=v\"\n"},
    {"KeywordRequired",
     "a",
     {.pos_min = 1, .pos_cap = 1, .kw_min = 1, .kw_cap = 1},
     LEX1_KeywordNeeded,
     "Keyword argument required\n"},
    {"KeywordRequiredQuiet",
     "a",
     {.flags = ALL | QUIET, .pos_min = 1, .pos_cap = 1, .kw_min = 1, .kw_cap = 1},
     LEX1_KeywordNeeded,
     ""},
    // bss1 setenv X: one keyword at a time, none given
    {"KeywordRequiredPositionalGiven",
     "X",
     {.flags = 0, .kw_min = 1, .kw_cap = 1},
     LEX1_KeywordNeeded,
     "Keyword argument required: \"X\"\n"},
    {"KeywordRequiredPositionalGivenNotQuiet",
     "X Y=1",
     {.flags = QUIET, .kw_min = 1, .kw_cap = 1},
     LEX1_KeywordNeeded,
     "Keyword argument required: \"X\"\n"},
    {"KeywordRequiredEmptyList",
     "",
     {.flags = 0, .kw_min = 1, .kw_cap = 1},
     LEX1_KeywordNeeded,
     "Keyword argument required\n"},
    {"NothingTaken", "", {.pos_cap = 1}, LEX1_EndOfInput, ""},
    {"NoCapacityEmptyList", "", {}, LEX1_Success, ""},
    // without LEX1_PARSE_ALL only the first argument is taken
    {"FirstOnly",
     "set ERROR",
     {.flags = 0, .pos_min = 1, .pos_cap = 1},
     LEX1_Success,
     "",
     {"set"},
     {}},
    {"FirstOnlyQuietStopAtPositional", "a", {.flags = 0, .kw_cap = 1}, LEX1_EndOfInput, ""},
    {"FirstOnlyRequiredNotQuietWhenArgumentsRemain",
     "a=1 b",
     {.flags = QUIET, .pos_min = 1, .pos_cap = 1},
     LEX1_NoKeywords,
     "Keyword argument not allowed: \"a=1\"\n"},
};

#pragma GCC diagnostic pop

// The case's name becomes part of the test's name, so it must be unique within the table and
// consist of letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(LEX1, Parse, testing::ValuesIn(parse_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A caller can thus take a line apart one argument at a time, with different rules for each. The
// removed argument is rendered after it has left the list, so it must stay readable: leaving the
// list does not end its storage.
TEST(ParseList, WithoutFlag1TheTakenArgumentIsRemoved) {
    Tree t("set ERROR (x)");
    ASSERT_EQ(t.rc, LEX1_Success);
    Parsed p = parse(t.root, {.flags = 0, .pos_min = 1, .pos_cap = 1});
    EXPECT_EQ(p.positional, std::vector<std::string>{"set"});
    EXPECT_EQ(Render(t.root), "ERROR (x)");
    EXPECT_EQ(t.root->count, 2u);
    p = parse(t.root, {.flags = LEX1_PARSE_ALL | LEX1_PARSE_LISTS, .pos_cap = 4});
    EXPECT_EQ(p.rc, LEX1_Success);
    EXPECT_EQ(p.positional, (std::vector<std::string>{"ERROR", "(x)"}));
    EXPECT_EQ(Render(t.root), "ERROR (x)") << "flag 0x1 leaves the list";
}

TEST(ParseList, SeveralValuesBecomeAListArgument) {
    Tree t("z k=");
    ASSERT_EQ(t.rc, LEX1_Success);
    // Both pointers are taken before the parse, because it rewrites the argument in place: k turns
    // from a keyword into a list argument, and its value list moves from info.value to data.list.
    // Whoever walks the tree after such a parse no longer finds a keyword there.
    LEX1_arg_t *k = t.root->first->next;
    LEX1_list_t *value = k->info.value;
    const Parsed p = parse(t.root, {.flags = LEX1_PARSE_ALL | LEX1_PARSE_KEYWORD_LISTS,
                                    .pos_cap = 1,
                                    .kw_cap = 1,
                                    .names = {"key"}});
    EXPECT_EQ(p.rc, LEX1_Success);
    EXPECT_EQ(p.keywords, std::vector<std::string>{"()"});
    EXPECT_EQ(k->type, LEX1_ARG_LIST);
    EXPECT_EQ(k->data.list, value);
    EXPECT_EQ(value->owner, k);
}

TEST(ParseList, CountsWithoutArraysAndDuplicatesStillFound) {
    Tree t("a b le=1");
    ASSERT_EQ(t.rc, LEX1_Success);
    const char *names[] = {"level", "list"};
    // The two positional arguments meet their minimum, but le=1 is one keyword where two are
    // required.
    EXPECT_EQ(LEX1_Parse(nullptr, t.root, LEX1_PARSE_ALL, 2, nullptr, nullptr, 2, nullptr, nullptr,
                         names),
              LEX1_KeywordNeeded)
        << "without arrays the capacities are the minimums";
    Capture out;
    // The 7 is neither a capacity nor an expected result. With null arrays the minimums, 2 and 1,
    // serve as capacities, and the counts found replace both values.
    uint32_t npos = 7, nkw = 7;
    EXPECT_EQ(
        LEX1_Parse(out.stream, t.root, LEX1_PARSE_ALL, 2, &npos, nullptr, 1, &nkw, nullptr, names),
        LEX1_Success);
    EXPECT_EQ(npos, 2u);
    EXPECT_EQ(nkw, 1u);
    // Both keywords stand for level. The second must be recognised as a duplicate although there
    // is no array whose filled slot could show it.
    Tree d("level=1 le=2");
    EXPECT_EQ(LEX1_Parse(out.stream, d.root, LEX1_PARSE_ALL, 0, nullptr, nullptr, 2, nullptr,
                         nullptr, names),
              LEX1_DuplicateKeyword);
    EXPECT_EQ(out.Close(), "Duplicate keyword argument: \"le=2\"\n");
}

// The argument x takes the only slot, so the quoted text is the one reported. Used as a format, it
// would fetch arguments that do not exist, and %n would write to memory; as data even the double
// percent sign stays double.
TEST(ParseList, ArgumentTextIsWrittenAsDataNotAsFormat) {
    Tree t("x '%s%d%n%%' \"%08lX\"");
    ASSERT_EQ(t.rc, LEX1_Success);
    EXPECT_EQ(parse(t.root, {.pos_cap = 1}).message,
              "Positional argument not allowed: \"%s%d%n%%\"\n");
}

TEST(ParseList, DeepTreesAreWrittenWithoutRecursion) {
    {
        Tree t("x " + std::string(64, '(') + "y" + std::string(64, ')'));
        ASSERT_EQ(t.rc, LEX1_Success);
        // The x fills the single slot, so the list is refused for lack of room and not for being a
        // list, and the message has to write it at its full depth.
        EXPECT_EQ(parse(t.root, {.flags = LEX1_PARSE_ALL | LEX1_PARSE_LISTS, .pos_cap = 1}).message,
                  "Positional argument not allowed: \"" + std::string(64, '(') + "y" +
                      std::string(64, ')') + "\"\n");
    }
    {
        // Keyword values chain without parentheses: 200,000 levels deep.
        std::string line;
        for (int i = 0; i < 200000; ++i)
            line += "k=";
        line += "v";
        Tree t(line);
        ASSERT_EQ(t.rc, LEX1_Success);
        // The bound of 64 counts parentheses and does not stop this chain. With no keyword slots
        // the first k is refused, and its message contains every level below it, so building and
        // writing must both manage without a stack frame for each level.
        EXPECT_EQ(parse(t.root, {}).message, "Keyword argument not allowed: \"" + line + "\"\n");
    }
}

// With null arrays and minimums of 0 there is no room for any argument, so already the first one,
// a, is refused.
TEST(ParseList, NullStreamWritesToStandardOutput) {
    Tree t("a b");
    testing::internal::CaptureStdout();
    EXPECT_EQ(LEX1_Parse(nullptr, t.root, LEX1_PARSE_ALL, 0, nullptr, nullptr, 0, nullptr, nullptr,
                         nullptr),
              LEX1_PositionalBeyond);
    // The text may still be in the formatter's buffer, so it is flushed before the captured output
    // is read; otherwise the message could be missing from it.
    BSS1_FlushFormat(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Positional argument not allowed: \"a\"\n");
}

} // namespace
