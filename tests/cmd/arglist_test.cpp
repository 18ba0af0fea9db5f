// SPDX-License-Identifier: Apache-2.0
// Argument trees and keyword parsing: tree shapes, parentheses and their
// nesting bound, storage chunks, every parse result with its exact message,
// and the no-storage paths.
#include <gtest/gtest.h>

#include "cmd/internal.h"
#include "failalloc.h"
#include "support.h"

#include <string>
#include <vector>

namespace {

using lex1_test::Build;
using lex1_test::Capture;
using lex1_test::Render;

struct Tree {
    LEX1_list_t *root = nullptr;
    uint32_t rc = 0;
    explicit Tree(const std::string &text) { root = Build(text, &rc); }
    ~Tree() {
        if (root != nullptr) {
            EXPECT_EQ(LEX1_FreeArgList(root), LEX1_Success);
        }
    }
};

// ---- trees ------------------------------------------------------------------

struct TreeCase {
    const char *input;
    const char *rendered;
};

class Trees : public testing::TestWithParam<TreeCase> {};

TEST_P(Trees, BuildAsTabled) {
    Tree t(GetParam().input);
    ASSERT_EQ(t.rc, LEX1_Success);
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(Render(t.root), GetParam().rendered);
}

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

TEST(ArgList, ParenthesisErrorsGiveSeven) {
    for (const char *input : {")", "a)", "(", "((a)", "(a=)", "a=) b"}) {
        Tree t(input);
        EXPECT_EQ(t.rc, LEX1_Parenthesis) << input;
        EXPECT_EQ(t.root, nullptr) << input;
    }
}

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

TEST(ArgList, ConsoleLineOf200000OpenParenthesesGivesSeven) {
    Tree t(std::string(200000, '('));
    EXPECT_EQ(t.rc, LEX1_Parenthesis);
    EXPECT_EQ(t.root, nullptr);
}

TEST(ArgList, StorageIsCarvedFrom4KChunksOfTheRoot) {
    const std::string big(5000, 'x');
    Tree t("a b " + big + " c");
    ASSERT_EQ(t.rc, LEX1_Success);
    // root 64 + a 128 (64 + 1 + 1, raised) + b 128 in the first chunk; the big
    // argument (64 + 5001, raised to 5120) in a new chunk of 8192 put at the
    // head, where c then finds room first.
    auto *c = static_cast<WXRLX_chunk_t *>(t.root->chunks);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->size, 8192u);
    EXPECT_EQ(c->used, 5120u + 128);
    ASSERT_NE(c->next, nullptr);
    EXPECT_EQ(c->next->size, 4096u);
    EXPECT_EQ(c->next->used, 64u + 2 * 128);
    EXPECT_EQ(c->next->next, nullptr);
    EXPECT_EQ(reinterpret_cast<char *>(t.root), reinterpret_cast<char *>(c->next + 1));
}

TEST(ArgList, NullArgumentsAreRefused) {
    LEX1_handle_t h;
    ASSERT_EQ(LEX1_New(&h, 2, nullptr, nullptr), LEX1_Success);
    EXPECT_EQ(LEX1_ArgList(h, nullptr), LEX1_InvalidArgument);
    EXPECT_EQ(LEX1_Delete(&h), LEX1_Success);
    uint32_t npos = 1;
    LEX1_arg_t *pos[1];
    Capture out;
    EXPECT_EQ(LEX1_Parse(out.stream, nullptr, 1, 1, &npos, pos, 0, nullptr, nullptr, nullptr),
              LEX1_PositionalNeeded)
        << "a null list is an empty one";
    EXPECT_EQ(out.Close(), "Positional argument required\n");
}

TEST(ArgList, FreeRefusesWhatIsNotARoot) {
    Tree t("a (b)");
    EXPECT_EQ(LEX1_FreeArgList(nullptr), LEX1_InvalidHandle);
    EXPECT_EQ(LEX1_FreeArgList(t.root->first->next->data.list), LEX1_InvalidHandle);
}

TEST(ArgList, NoStorageGivesThreeAndNoTree) {
    const std::string line = "ERROR (unit=wxrss FLOW) " + std::string(300, 'q') + " (x (y z))";
    for (int64_t k = 0;; ++k) {
        LEX1_handle_t h;
        ASSERT_EQ(LEX1_New(&h, 2, nullptr, nullptr), LEX1_Success);
        ASSERT_EQ(LEX1_String(h, line.data(), line.size()), LEX1_Success);
        LEX1_list_t *root = reinterpret_cast<LEX1_list_t *>(1);
        wxr_test::FailAllocation(k);
        const uint32_t rc = LEX1_ArgList(h, &root);
        const bool failed = wxr_test::Disarm();
        LEX1_Delete(&h);
        if (!failed) {
            ASSERT_EQ(rc, LEX1_Success);
            LEX1_FreeArgList(root);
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

struct Spec {
    uint32_t flags = LEX1_PARSE_ALL;
    uint32_t pos_min = 0, pos_cap = 0, kw_min = 0, kw_cap = 0;
    std::vector<const char *> names; // empty: no table
};

std::string render_slot(const LEX1_arg_t *a) {
    return a == nullptr ? "-" : lex1_test::RenderArg(a);
}

Parsed parse(LEX1_list_t *list, const Spec &s) {
    Capture out;
    std::vector<LEX1_arg_t *> pos(s.pos_cap + 1, nullptr), kw(s.kw_cap + 1, nullptr);
    Parsed p{};
    p.npos = s.pos_cap;
    p.nkw = s.kw_cap;
    p.rc = LEX1_Parse(out.stream, list, s.flags, s.pos_min, &p.npos, pos.data(), s.kw_min, &p.nkw,
                      kw.data(), s.names.empty() ? nullptr : s.names.data());
    p.message = out.Close();
    for (uint32_t i = 0; i < p.npos; ++i)
        p.positional.push_back(render_slot(pos[i]));
    const uint32_t shown = s.names.empty() ? p.nkw : (p.rc == 0 ? s.kw_cap : 0);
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
    if (p.rc != 0) {
        EXPECT_EQ(p.npos + p.nkw, 0u);
    }
}

const std::vector<const char *> level_list{"level", "list"};
const std::vector<const char *> in_info{"in", "info"};
const std::vector<const char *> colours{"colour", "size"};

// Cases that expect no arguments leave the last two fields out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const ParseCase parse_cases[] = {
    // keyword tables and abbreviation
    {"AbbreviationLe", "le=1", {1, 0, 0, 0, 2, level_list}, 0, "", {}, {"1", "-"}},
    {"AbbreviationLi", "li=2", {1, 0, 0, 0, 2, level_list}, 0, "", {}, {"-", "2"}},
    {"CaseIgnored", "LEVEL=3 LIST=4", {1, 0, 0, 0, 2, level_list}, 0, "", {}, {"3", "4"}},
    {"Ambiguous", "l=1", {1, 0, 0, 0, 2, level_list}, 11, "Ambiguous keyword argument: \"l=1\"\n"},
    {"ExactDoesNotWin",
     "in=x",
     {1, 0, 0, 0, 2, in_info},
     11,
     "Ambiguous keyword argument: \"in=x\"\n"},
    {"Unrecognized",
     "colour=red",
     {1, 0, 0, 0, 2, level_list},
     10,
     "Unrecognized keyword argument: \"colour=red\"\n"},
    {"LongerThanTableName",
     "levels=1",
     {1, 0, 0, 0, 2, level_list},
     10,
     "Unrecognized keyword argument: \"levels=1\"\n"},
    {"Duplicate",
     "level=1 le=2",
     {1, 0, 0, 0, 2, level_list},
     12,
     "Duplicate keyword argument: \"le=2\"\n"},
    {"ValueListTakenAsIs",
     "colour=(red blue)",
     {1, 0, 0, 0, 2, colours},
     0,
     "",
     {},
     {"(red blue)", "-"}},
    {"EmptyValueNeedsFlag4",
     "colour=",
     {1, 0, 0, 0, 2, colours},
     14,
     "Argument list not allowed: \"colour=()\"\n"},
    {"EmptyValueWithFlag4", "colour=", {1 | 4, 0, 0, 0, 2, colours}, 0, "", {}, {"()", "-"}},
    {"KeywordValueIsKeyword",
     "colour=a=b",
     {1 | 4, 0, 0, 0, 2, colours},
     0,
     "",
     {},
     {"a=[b]", "-"}},
    // slots
    {"PositionalAndKeywords",
     "a size=2 b",
     {1, 1, 2, 1, 2, colours},
     0,
     "",
     {"a", "b"},
     {"-", "2"}},
    {"KeywordsInOrderWithoutTable",
     "x=1 y=(2)",
     {1, 0, 0, 0, 3, {}},
     0,
     "",
     {},
     {"x=[1]", "y=[(2)]"}},
    {"KeywordBeyondSlots",
     "a=1 b=2",
     {1, 0, 0, 0, 1, {}},
     9,
     "Keyword argument not allowed: \"b=2\"\n"},
    {"NoKeywordsExpected",
     "p a=1",
     {1, 0, 1, 0, 0, {}},
     15,
     "Keyword argument not allowed: \"a=1\"\n"},
    {"PositionalBeyondSlots",
     "a b",
     {1, 0, 1, 0, 0, {}},
     13,
     "Positional argument not allowed: \"b\"\n"},
    {"ListNeedsFlag2", "(a b)", {1, 0, 1, 0, 0, {}}, 14, "Argument list not allowed: \"(a b)\"\n"},
    {"ListWithFlag2", "(a b)", {1 | 2, 0, 1, 0, 0, {}}, 0, "", {"(a b)"}, {}},
    {"ArgumentWrittenWhole",
     "x (a (b c) k=v k2=(x y) 'q r')",
     {1, 0, 1, 0, 0, {}},
     13,
     "Positional argument not allowed: \"(a (b c) k=v k2=(x y) q r)\"\n"},
    // missing arguments
    {"PositionalRequired", "", {1, 1, 1, 0, 0, {}}, 16, "Positional argument required\n"},
    {"PositionalRequiredQuiet", "", {1 | 8, 1, 1, 0, 0, {}}, 16, ""},
    {"KeywordRequired", "a", {1, 1, 1, 1, 1, {}}, 17, "Keyword argument required\n"},
    {"KeywordRequiredQuiet", "a", {1 | 8, 1, 1, 1, 1, {}}, 17, ""},
    {"NothingTaken", "", {1, 0, 1, 0, 0, {}}, 2, ""},
    {"NoCapacityEmptyList", "", {1, 0, 0, 0, 0, {}}, 0, ""},
    // without flag 0x1 only the first argument is taken
    {"FirstOnly", "set ERROR", {0, 1, 1, 0, 0, {}}, 0, "", {"set"}, {}},
    {"FirstOnlyQuietStopAtPositional", "a", {0, 0, 0, 0, 1, {}}, 2, ""},
    {"FirstOnlyRequiredNotQuietWhenArgumentsRemain",
     "a=1 b",
     {8, 1, 1, 0, 0, {}},
     15,
     "Keyword argument not allowed: \"a=1\"\n"},
};

#pragma GCC diagnostic pop

INSTANTIATE_TEST_SUITE_P(LEX1, Parse, testing::ValuesIn(parse_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ParseList, WithoutFlag1TheTakenArgumentIsRemoved) {
    Tree t("set ERROR (x)");
    ASSERT_EQ(t.rc, LEX1_Success);
    Parsed p = parse(t.root, {0, 1, 1, 0, 0, {}});
    EXPECT_EQ(p.positional, std::vector<std::string>{"set"});
    EXPECT_EQ(Render(t.root), "ERROR (x)");
    EXPECT_EQ(t.root->count, 2u);
    p = parse(t.root, {LEX1_PARSE_ALL | LEX1_PARSE_LISTS, 0, 4, 0, 0, {}});
    EXPECT_EQ(p.rc, 0u);
    EXPECT_EQ(p.positional, (std::vector<std::string>{"ERROR", "(x)"}));
    EXPECT_EQ(Render(t.root), "ERROR (x)") << "flag 0x1 leaves the list";
}

TEST(ParseList, SeveralValuesBecomeAListArgument) {
    Tree t("z k=");
    ASSERT_EQ(t.rc, LEX1_Success);
    LEX1_arg_t *k = t.root->first->next;
    LEX1_list_t *value = k->info.value;
    const Parsed p = parse(t.root, {1 | 4, 0, 1, 0, 1, {"key"}});
    EXPECT_EQ(p.rc, 0u);
    EXPECT_EQ(p.keywords, std::vector<std::string>{"()"});
    EXPECT_EQ(k->type, LEX1_ARG_LIST);
    EXPECT_EQ(k->data.list, value);
    EXPECT_EQ(value->owner, k);
}

TEST(ParseList, CountsWithoutArraysAndDuplicatesStillFound) {
    Tree t("a b le=1");
    ASSERT_EQ(t.rc, LEX1_Success);
    const char *names[] = {"level", "list"};
    EXPECT_EQ(LEX1_Parse(nullptr, t.root, 1, 2, nullptr, nullptr, 2, nullptr, nullptr, names),
              LEX1_KeywordNeeded)
        << "without arrays the capacities are the minimums";
    Capture out;
    uint32_t npos = 7, nkw = 7;
    EXPECT_EQ(LEX1_Parse(out.stream, t.root, 1, 2, &npos, nullptr, 1, &nkw, nullptr, names), 0u);
    EXPECT_EQ(npos, 2u);
    EXPECT_EQ(nkw, 1u);
    Tree d("level=1 le=2");
    EXPECT_EQ(LEX1_Parse(out.stream, d.root, 1, 0, nullptr, nullptr, 2, nullptr, nullptr, names),
              LEX1_DuplicateKeyword);
    EXPECT_EQ(out.Close(), "Duplicate keyword argument: \"le=2\"\n");
}

TEST(ParseList, ArgumentTextIsWrittenAsDataNotAsFormat) {
    Tree t("x '%s%d%n%%' \"%08lX\"");
    ASSERT_EQ(t.rc, LEX1_Success);
    EXPECT_EQ(parse(t.root, {1, 0, 1, 0, 0, {}}).message,
              "Positional argument not allowed: \"%s%d%n%%\"\n");
}

TEST(ParseList, DeepTreesAreWrittenWithoutRecursion) {
    {
        Tree t("x " + std::string(64, '(') + "y" + std::string(64, ')'));
        ASSERT_EQ(t.rc, LEX1_Success);
        EXPECT_EQ(parse(t.root, {1 | 2, 0, 1, 0, 0, {}}).message,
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
        EXPECT_EQ(parse(t.root, {1, 0, 0, 0, 0, {}}).message,
                  "Keyword argument not allowed: \"" + line + "\"\n");
    }
}

TEST(ParseList, NullStreamWritesToStandardOutput) {
    Tree t("a b");
    testing::internal::CaptureStdout();
    EXPECT_EQ(LEX1_Parse(nullptr, t.root, 1, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              LEX1_PositionalBeyond);
    BSS1_FlushFormat(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Positional argument not allowed: \"a\"\n");
}

} // namespace
