// SPDX-License-Identifier: Apache-2.0
// The lexical scanner: class table, token kinds, strings, line numbers, input
// stacks, the token ring and look-ahead, handles, callbacks, readers and the
// no-storage paths.
#include <gtest/gtest.h>

#include "cmd/internal.h"
#include "failalloc.h"
#include "support.h"

#include <string>
#include <vector>

namespace {

using lex1_test::Scan;
using lex1_test::Tok;

constexpr int32_t NUM = LEX1_KIND_NUMBER, WORD = LEX1_KIND_WORD, NAME = LEX1_KIND_NAME,
                  OP = LEX1_KIND_OPERATOR, DEL = LEX1_KIND_DELIMITER, STR = LEX1_KIND_STRING;

// Owns one scanner for the length of a test, so a failed assertion that leaves the test early
// still runs the delete. Results are checked here with EXPECT because gtest's ASSERT macros return
// from the function and can't be used in a constructor.
struct Scanner {
    // Starts as zeros, so if the create call fails without writing a handle, the destructor finds
    // scanner 0 and skips the delete.
    LEX1_handle_t h{};
    explicit Scanner(uint32_t lookahead = 0, LEX1_callback_t cb = nullptr, void *arg = nullptr) {
        EXPECT_EQ(LEX1_New(&h, lookahead, cb, arg), LEX1_Success);
    }
    ~Scanner() {
        if (h.scanner != 0) LEX1_Delete(&h);
    }
    // ASSERT needs a function returning void, and a failure leaves just this method; the calling
    // test goes on. The size is passed explicitly, so an empty string is pushed as an element of
    // length 0.
    void Push(const std::string &s) { ASSERT_EQ(LEX1_String(h, s.data(), s.size()), LEX1_Success); }
    // The next token as text, or "#<result>" when none is delivered.
    std::string Next() {
        // Asks for the current token alone. A failed call must still fill the slot, which is why
        // t[0] is read below even when no token came back.
        const LEX1_token_t *t[1];
        // 99 is a value the call must overwrite: a failure has to set the count to 0, a delivery
        // to 1.
        uint32_t n = 99;
        const uint32_t rc = LEX1_Token(h, t, 1, &n);
        if (rc != LEX1_Success) {
            EXPECT_EQ(n, 0u);
            // 13 is the length of "<end-of-scan>", the filler text for slots without a token.
            EXPECT_EQ(t[0]->length, 13u);
            // The tests compare these strings directly: "#1" is no token storage, "#2" end of
            // input, "#6" an unclosed string. '#' may also start a name, so loops that stop at a
            // leading '#' need input without such names.
            return "#" + std::to_string(rc);
        }
        EXPECT_EQ(n, 1u);
        return std::string(t[0]->text, t[0]->length);
    }
};

// ---- class table -----------------------------------------------------------

// The masks of the default table, letter by letter.
constexpr uint16_t DIGIT = LEX1_CLASS_DECIMAL, OCTAL = LEX1_CLASS_OCTAL | DIGIT,
                   BINARY = LEX1_CLASS_BINARY | OCTAL, LOWER = LEX1_CLASS_NAME | LEX1_CLASS_LOWER,
                   UPPER = LEX1_CLASS_NAME | LEX1_CLASS_UPPER;

// Works out the mask from character ranges, independently of the scanner's own table. The digit
// masks nest: '1' carries the binary, octal and decimal bits, '5' octal and decimal, '9' decimal
// alone. Digits don't carry the hex bit; the letters a to f and A to F do.
uint16_t expected_class(int c) {
    if (c == '\t' || c == ' ') return LEX1_CLASS_BLANK;
    if (c == '\n' || c == '\f' || c == '\r') return LEX1_CLASS_LINE_END | LEX1_CLASS_BLANK;
    if (c >= '0' && c <= '1') return BINARY;
    if (c >= '2' && c <= '7') return OCTAL;
    if (c >= '8' && c <= '9') return DIGIT;
    if (c >= 'a' && c <= 'f') return LOWER | LEX1_CLASS_HEX;
    if (c >= 'g' && c <= 'z') return LOWER;
    if (c >= 'A' && c <= 'F') return UPPER | LEX1_CLASS_HEX;
    if (c >= 'G' && c <= 'Z') return UPPER;
    // strchr also finds the terminating zero of its string, so without the test on c, byte 0 would
    // be classed as a name character instead of falling through to OTHER.
    if (std::strchr("#$@_", c) && c) return LEX1_CLASS_NAME;
    if (c == '"' || c == '\'') return LEX1_CLASS_QUOTE;
    if (c == '\\') return LEX1_CLASS_ESCAPE;
    if (std::strchr("!%&*+-./:<=>?^`~|", c) && c) return LEX1_CLASS_OPERATOR;
    if (std::strchr("(),;[]{}", c) && c) return LEX1_CLASS_DELIMITER;
    return LEX1_CLASS_OTHER;
}

TEST(Classes, DefaultTableIsBuiltOnceAndCopiedIntoEachScanner) {
    Scanner s;
    WXRLX_pab_t *pab = WXRLX_Pab();
    EXPECT_EQ(pab->flags & WXRLX_PAB_BUILT, WXRLX_PAB_BUILT);
    // The resolved pointer must lead to the same record the call returned, which shows there is
    // one shared record and not a second one.
    EXPECT_EQ(WXRLX_pab_t_BSS1__P.resolved.state, pab);
    for (int c = 0; c < 256; ++c) {
        // Preset to a mask that no byte is expected to have, so a call that succeeds without
        // storing the old mask is noticed.
        uint16_t old = 0xFFFF;
        // A null new mask makes this a pure query; the table entry stays as it is.
        ASSERT_EQ(LEX1_Character(s.h, c, nullptr, &old), LEX1_Success);
        EXPECT_EQ(old, expected_class(c)) << "byte " << c;
        EXPECT_EQ(pab->classes[c], expected_class(c)) << "byte " << c;
    }
}

TEST(Classes, ChangeAffectsOnlyThatScannerAndReturnsTheOldMask) {
    Scanner a, b;
    const uint16_t name = LEX1_CLASS_NAME;
    uint16_t old = 0;
    ASSERT_EQ(LEX1_Character(a.h, ':', &name, &old), LEX1_Success);
    EXPECT_EQ(old, LEX1_CLASS_OPERATOR);
    ASSERT_EQ(LEX1_Character(a.h, ':', nullptr, &old), LEX1_Success);
    EXPECT_EQ(old, LEX1_CLASS_NAME);
    // With ':' now a name character in a, "c:/x" splits as "c:" and "/". In b it is still an
    // operator and joins the slash, giving "c" and ":/".
    a.Push("c:/x");
    b.Push("c:/x");
    EXPECT_EQ(a.Next(), "c:");
    EXPECT_EQ(a.Next(), "/");
    EXPECT_EQ(b.Next(), "c");
    EXPECT_EQ(b.Next(), ":/");
    // A new scanner still gets the default table.
    Scanner c;
    ASSERT_EQ(LEX1_Character(c.h, ':', nullptr, &old), LEX1_Success);
    EXPECT_EQ(old, LEX1_CLASS_OPERATOR);
}

TEST(Classes, ByteValueOutsideTheTableIsRefused) {
    Scanner s;
    uint16_t old = 7;
    EXPECT_EQ(LEX1_Character(s.h, 256, nullptr, &old), LEX1_InvalidArgument);
    EXPECT_EQ(LEX1_Character(s.h, -1, nullptr, &old), LEX1_InvalidArgument);
    // A refused call must not write its output, so the preset 7 is still there.
    EXPECT_EQ(old, 7);
}

// ---- tokens ------------------------------------------------------------------

struct TokenCase {
    const char *name;
    std::string input;
    std::vector<Tok> tokens;
};

class Tokens : public testing::TestWithParam<TokenCase> {};

// Compares the whole token list, so a missing, extra or wrongly split token fails the row, and
// then checks that scanning stopped at the end of input and not on an error.
TEST_P(Tokens, ScanAsTabled) {
    uint32_t end = 0;
    EXPECT_EQ(Scan(GetParam().input, &end), GetParam().tokens);
    EXPECT_EQ(end, LEX1_EndOfInput);
}

// Some literals are split because a \x escape takes in all hex digits after it: "\x01c9" would be
// read as one oversized character. In the string rows a backslash is dropped and the next
// character kept as it is, so \n inside quotes gives the letter n, and two apostrophes in a row
// close one string and open the next.
const TokenCase token_cases[] = {
    {"NameOperatorNumber", "abc=12", {{NAME, "abc"}, {OP, "="}, {NUM, "12"}}},
    {"Hyphen", "a-b", {{NAME, "a"}, {OP, "-"}, {NAME, "b"}}},
    {"NumberTurnsWord", "12ab", {{WORD, "12ab"}}},
    {"NumberThenOtherIsWord", "12\x80x", {{WORD, "12\x80x"}}},
    {"NameThenOtherIsWord",
     "ab\x01"
     "c9",
     {{WORD, "ab\x01"
             "c9"}}},
    {"EscapeStartsWord", "\\abc", {{WORD, "\\abc"}}},
    {"EscapeEndsName", "a\\b", {{NAME, "a"}, {WORD, "\\b"}}},
    {"NameCharacters",
     "$x #y @z _w a1",
     {{NAME, "$x"}, {NAME, "#y"}, {NAME, "@z"}, {NAME, "_w"}, {NAME, "a1"}}},
    {"Delimiters", "(x,y)", {{DEL, "("}, {NAME, "x"}, {DEL, ","}, {NAME, "y"}, {DEL, ")"}}},
    {"DelimitersNeverJoin", "((;", {{DEL, "("}, {DEL, "("}, {DEL, ";"}}},
    {"OperatorsJoin", "a==b<=>", {{NAME, "a"}, {OP, "=="}, {NAME, "b"}, {OP, "<=>"}}},
    {"DottedNumber", "1.1", {{NUM, "1"}, {OP, "."}, {NUM, "1"}}},
    {"BlanksTabsLineEnds", " \t a \n\n b\t", {{NAME, "a"}, {NAME, "b"}}},
    {"ApostrophesBackToBack", "'ab''cd'", {{STR, "ab"}, {STR, "cd"}}},
    {"EscapedQuoteAndPlainApostrophe", "\"a\\\"b'c\"", {{STR, "a\"b'c"}}},
    {"EscapedBackslashKeptVerbatim", "'x\\\\y\\n'", {{STR, "x\\yn"}}},
    {"LineEndInsideString", "'a\nb' c", {{STR, "a\nb"}, {NAME, "c"}}},
    {"BlanksAndDelimitersInString", "\"a (b), c=d\"", {{STR, "a (b), c=d"}}},
    {"EmptyString", "'' x", {{STR, ""}, {NAME, "x"}}},
    {"StringEndsToken", "ab'cd'ef", {{NAME, "ab"}, {STR, "cd"}, {NAME, "ef"}}},
    {"Empty", "", {}},
    {"OnlyBlanks", "  \n ", {}},
};

// The prefix makes this suite "Scanner/Tokens", apart from the plain "Tokens" suite that the TEST
// cases below belong to.
INSTANTIATE_TEST_SUITE_P(Scanner, Tokens, testing::ValuesIn(token_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Tokens, ClassesAreTheUnionOfTheStoredCharacters) {
    // Look-ahead 2 lets one call return the current token and two more, which is what the three
    // slots need.
    Scanner s(2);
    s.Push("a9 'x(' 12ab");
    const LEX1_token_t *t[3];
    uint32_t n = 0;
    ASSERT_EQ(LEX1_Token(s.h, t, 3, &n), LEX1_Success);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(t[0]->classes, LOWER | LEX1_CLASS_HEX | DIGIT);
    EXPECT_EQ(t[1]->classes, LOWER | LEX1_CLASS_DELIMITER) << "the quotes are not stored";
    // '1' adds the binary mask, '2' the octal one, and 'a' and 'b' add lower case and hex. The
    // letters after digits also turn the token from a number into a word.
    EXPECT_EQ(t[2]->classes, BINARY | OCTAL | LOWER | LEX1_CLASS_HEX);
    EXPECT_EQ(t[2]->kind, WORD);
}

TEST(Tokens, LongTokenGrowsItsBuffer) {
    // The name is 1000 characters and the string 2000, and both are compared in full, so text lost
    // or damaged while a buffer grows shows up.
    const std::string big(1000, 'x');
    uint32_t end = 0;
    const auto tokens = Scan("a " + big + " '" + big + big + "'", &end);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[1], (Tok{NAME, big}));
    EXPECT_EQ(tokens[2], (Tok{STR, big + big}));
}

TEST(Tokens, UnclosedStringGivesSixAndIsNotDelivered) {
    // Three ways to stay open: no closing quote, an escaped quote as the last character, and a
    // backslash with nothing after it to escape.
    for (const char *input : {"a 'bc", "a \"bc\\'", "a 'bc\\"}) {
        Scanner s;
        s.Push(input);
        EXPECT_EQ(s.Next(), "a") << input;
        // The error is reported once, in place of the partial text. The calls after it give the
        // plain end of input, so a caller that goes on doesn't get the same error again.
        EXPECT_EQ(s.Next(), "#6") << input;
        EXPECT_EQ(s.Next(), "#2") << input;
        EXPECT_EQ(s.Next(), "#2") << input;
    }
}

// ---- lines and indexes ---------------------------------------------------------

struct Position {
    std::string text;
    uint32_t line, index;
    bool operator==(const Position &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Position &p) {
    return os << p.text << "@" << p.line << "." << p.index;
}

// Copies each token's text before asking for the next, so the result doesn't depend on how long
// the ring keeps a token. Any result other than success ends the loop, so a scan error shows up as
// a shorter list.
std::vector<Position> positions(const std::string &input) {
    Scanner s;
    s.Push(input);
    std::vector<Position> out;
    const LEX1_token_t *t[1];
    uint32_t n;
    while (LEX1_Token(s.h, t, 1, &n) == LEX1_Success)
        out.push_back({std::string(t[0]->text, t[0]->length), t[0]->line, t[0]->index});
    return out;
}

TEST(Lines, LineAndIndexCountLinesAndTokens) {
    EXPECT_EQ(positions("a b\nc d"),
              (std::vector<Position>{{"a", 1, 0}, {"b", 1, 1}, {"c", 2, 0}, {"d", 2, 1}}));
    EXPECT_EQ(positions("x=(1)\n\n  y"),
              (std::vector<Position>{
                  {"x", 1, 0}, {"=", 1, 1}, {"(", 1, 2}, {"1", 1, 3}, {")", 1, 4}, {"y", 3, 0}}));
}

TEST(Lines, TheFirstLineEndChoosesTheLineEndCharacter) {
    const std::vector<Position> expected{{"a", 1, 0}, {"b", 2, 0}, {"c", 2, 1}, {"d", 3, 0}};
    // The CR comes first and becomes the line end, so the LF behind it is dropped and the pair
    // counts as one line, not two.
    EXPECT_EQ(positions("a\r\nb c\r\nd"), expected);
    EXPECT_EQ(positions("a\rb c\rd"), expected);
    EXPECT_EQ(positions("a\nb c\nd"), expected);
    // After LF was chosen, a CR is dropped: it neither separates nor counts.
    EXPECT_EQ(positions("a\nb\rc"), (std::vector<Position>{{"a", 1, 0}, {"bc", 2, 0}}));
}

TEST(Lines, StringKeepsItsLineEndAndCountsIt) {
    EXPECT_EQ(positions("'a\r\nb' c"), (std::vector<Position>{{"a\nb", 1, 0}, {"c", 2, 0}}));
    // An empty string is still a token and takes index 1, so y gets 2.
    EXPECT_EQ(positions("x '' y"), (std::vector<Position>{{"x", 1, 0}, {"", 1, 1}, {"y", 1, 2}}));
}

// ---- input stack and token ring --------------------------------------------------

TEST(Input, EmptyStringElementYieldsEndAtOnce) {
    Scanner s;
    s.Push("");
    EXPECT_EQ(s.Next(), "#2");
    EXPECT_EQ(s.Next(), "#2");
    Scanner none;
    EXPECT_EQ(none.Next(), "#2") << "no input at all";
}

TEST(Input, PushedStringIsReadBeforeTheInterruptedOne) {
    // Results after a push depend on how much was scanned before it, so this test is tied to the
    // ring size that goes with look-ahead 0.
    Scanner s; // look-ahead 0: a ring of 3 holds the next token and one more
    s.Push("a b c");
    EXPECT_EQ(s.Next(), "a");
    // The first "#2" to come marks the end of "x y", not of all input. A caller that stacks inputs
    // has to go on past it to reach c.
    s.Push("x y");
    // b was already scanned ahead; the new element follows it, then its end,
    // then the rest of the interrupted element.
    const std::vector<std::string> expected{"b", "x", "y", "#2", "c", "#2", "#2"};
    std::vector<std::string> got;
    for (size_t i = 0; i < expected.size(); ++i)
        got.push_back(s.Next());
    EXPECT_EQ(got, expected);
}

TEST(Input, TokensNeverSpanTwoElements) {
    Scanner s;
    s.Push("cd");
    // The last element pushed is read first. Were the two joined, the result would be the single
    // name "abcd".
    s.Push("ab");
    EXPECT_EQ(s.Next(), "ab");
    EXPECT_EQ(s.Next(), "#2");
    EXPECT_EQ(s.Next(), "cd");
}

TEST(Input, MoreInputAfterTheEndContinuesAfterTheWaitingEnds) {
    Scanner s;
    s.Push("a");
    EXPECT_EQ(s.Next(), "a");
    EXPECT_EQ(s.Next(), "#2");
    // By now the ring has already scanned a further end result behind the one just delivered. A
    // push doesn't clear it, so it comes out before b.
    s.Push("b");
    EXPECT_EQ(s.Next(), "#2") << "an end result still waiting in the ring";
    EXPECT_EQ(s.Next(), "b");
    EXPECT_EQ(s.Next(), "#2");
}

TEST(Ring, LookAheadDeliversFollowingTokensAgain) {
    Scanner s(2);
    s.Push("a b c d e");
    const LEX1_token_t *t[5];
    uint32_t n = 0;
    ASSERT_EQ(LEX1_Token(s.h, t, 3, &n), LEX1_Success);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(std::string(t[0]->text, 1) + t[1]->text[0] + t[2]->text[0], "abc");
    // A call moves on by one token however many it returned, so b and c are delivered a second
    // time.
    ASSERT_EQ(LEX1_Token(s.h, t, 3, &n), LEX1_Success);
    EXPECT_EQ(std::string(t[0]->text, 1) + t[1]->text[0] + t[2]->text[0], "bcd");
    // The ring (look-ahead + 3 slots) holds at most look-ahead + 2 tokens.
    ASSERT_EQ(LEX1_Token(s.h, t, 5, &n), LEX1_Success);
    // With a and b behind, c, d and e are what is left, so three of the five slots hold tokens and
    // the other two get the filler.
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::string(t[0]->text, 1) + t[1]->text[0] + t[2]->text[0], "cde");
    EXPECT_EQ(t[3]->kind, LEX1_KIND_NONE);
    EXPECT_EQ(std::string(t[3]->text, t[3]->length), "<end-of-scan>");
    EXPECT_EQ(t[4], t[3]) << "one static end-of-scan token";
}

TEST(Ring, LookAheadStopsAtTheEndAndFillsWithEndOfScan) {
    Scanner s(4);
    s.Push("a b");
    const LEX1_token_t *t[4];
    uint32_t n = 0;
    ASSERT_EQ(LEX1_Token(s.h, t, 4, &n), LEX1_Success);
    // An end found while looking ahead isn't a failure: the call succeeds with the smaller count,
    // and the end is reported once it is the current result.
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(t[2]->text, t[2]->length), "<end-of-scan>");
    EXPECT_EQ(s.Next(), "b");
    EXPECT_EQ(s.Next(), "#2");
}

TEST(Ring, CountZeroIsRefused) {
    Scanner s;
    const LEX1_token_t *t[1];
    uint32_t n = 5;
    EXPECT_EQ(LEX1_Token(s.h, t, 0, &n), LEX1_InvalidArgument);
}

// ---- handles --------------------------------------------------------------------

// Every operation on `h`, each expected to refuse it.
void expect_refused(LEX1_handle_t h, const char *what) {
    const LEX1_token_t *t[1];
    uint32_t n;
    uint16_t m;
    EXPECT_EQ(LEX1_Character(h, 'a', nullptr, &m), LEX1_InvalidHandle) << what;
    EXPECT_EQ(LEX1_String(h, "a", 1), LEX1_InvalidHandle) << what;
    EXPECT_EQ(LEX1_Input(h, nullptr, nullptr, 0), LEX1_InvalidHandle) << what;
    EXPECT_EQ(LEX1_Token(h, t, 1, &n), LEX1_InvalidHandle) << what;
    // A non-null start value, so the check below proves that a refused call clears the output.
    LEX1_list_t *root = reinterpret_cast<LEX1_list_t *>(1);
    EXPECT_EQ(LEX1_ArgList(h, &root), LEX1_InvalidHandle) << what;
    EXPECT_EQ(root, nullptr) << what;
    // Delete changes the handle it is given, so it works on a copy and the caller's handle keeps
    // its value.
    LEX1_handle_t copy = h;
    EXPECT_EQ(LEX1_Delete(&copy), LEX1_InvalidHandle) << what;
}

TEST(Handle, InvalidHandlesAreRefused) {
    Scanner s;
    // The check word is the low 16 bits of the scanner word XORed with a constant. The forged
    // handles below are built by the same rule.
    EXPECT_EQ(((s.h.scanner ^ s.h.check) & 0xFFFF), WXRLX_HANDLE_CHECK);
    LEX1_handle_t bad = s.h;
    bad.check ^= 1;
    expect_refused(bad, "check word broken");
    expect_refused({0, 0}, "zero");
    // 0 XOR the constant is the constant itself, so this check word is well formed and the refusal
    // has to come from the zero scanner word.
    expect_refused({0, WXRLX_HANDLE_CHECK}, "null with a valid check");
    // A well-formed check around a word that names no live scanner.
    for (uint64_t word : {s.h.scanner + 1, s.h.scanner ^ (uint64_t{1} << 32), ~uint64_t{0}})
        expect_refused({word, (word & 0xFFFF) ^ WXRLX_HANDLE_CHECK}, "forged");
    EXPECT_EQ(LEX1_Delete(nullptr), LEX1_InvalidHandle);
    // The refused calls included pushes and deletes, so this also shows that none of them reached
    // the real scanner.
    s.Push("still");
    EXPECT_EQ(s.Next(), "still") << "the real handle is untouched";
}

TEST(Handle, EveryCopyOfADeletedHandleIsRefused) {
    LEX1_handle_t h;
    ASSERT_EQ(LEX1_New(&h, 0, nullptr, nullptr), LEX1_Success);
    // Delete rewrites just the handle passed to it. The copy keeps its old, well-formed words, so
    // the refusal must come from the scanner's side.
    const LEX1_handle_t copy = h;
    ASSERT_EQ(LEX1_String(h, "abc", 3), LEX1_Success);
    ASSERT_EQ(LEX1_Delete(&h), LEX1_Success);
    EXPECT_EQ(h.scanner, 0u);
    EXPECT_EQ(h.check, WXRLX_HANDLE_DELETED);
    expect_refused(h, "the deleted handle itself");
    expect_refused(copy, "a copy made before the delete");
    // New scanners may be given the freed slot and memory: the old copy
    // still names none of them.
    Scanner later[4];
    expect_refused(copy, "a copy, after new scanners");
    // Were the old copy taken for one of these scanners, the delete tried above would have
    // destroyed it; all four still have to work.
    for (Scanner &s : later) {
        s.Push("x");
        EXPECT_EQ(s.Next(), "x");
    }
}

TEST(Handle, NullArgumentsAreRefused) {
    EXPECT_EQ(LEX1_New(nullptr, 0, nullptr, nullptr), LEX1_InvalidArgument);
    Scanner s;
    EXPECT_EQ(LEX1_String(s.h, nullptr, 3), LEX1_InvalidArgument);
    // A null pointer is accepted when the length is 0, since there are no bytes to read.
    EXPECT_EQ(LEX1_String(s.h, nullptr, 0), LEX1_Success);
    EXPECT_EQ(LEX1_Token(s.h, nullptr, 1, nullptr), LEX1_InvalidArgument);
}

// ---- callbacks and readers -------------------------------------------------------

struct Seen {
    std::vector<std::string> tokens;
    uint64_t *word = nullptr;
};

// Checks that the word stays at one address, counts the calls in it and returns non-zero to
// discard a token. It looks at the text and not the kind, so the quoted 'x' is discarded as well.
int32_t drop_x(void *argument, uint64_t *word, const LEX1_token_t *token) {
    auto *seen = static_cast<Seen *>(argument);
    if (seen->word == nullptr) {
        EXPECT_EQ(*word, 0u) << "the callback word starts at 0";
        seen->word = word;
    }
    EXPECT_EQ(word, seen->word);
    ++*word;
    seen->tokens.emplace_back(token->text, token->length);
    return token->length == 1 && token->text[0] == 'x';
}

TEST(Callback, SeesEveryTokenAndDiscardsOnNonZero) {
    Seen seen;
    Scanner s(1, drop_x, &seen);
    s.Push("x a x x b 'x' x");
    std::vector<std::string> got;
    for (std::string t; (t = s.Next())[0] != '#';)
        got.push_back(t);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(seen.tokens, (std::vector<std::string>{"x", "a", "x", "x", "b", "x", "x"}));
    // Seven tokens were scanned and two delivered, so the discarded ones were counted too. The
    // word isn't the test's own storage, so it is read while the scanner is still alive.
    EXPECT_EQ(*seen.word, 7u);
}

TEST(Callback, NotCalledForAFailedScan) {
    Seen seen;
    Scanner s(0, drop_x, &seen);
    s.Push("a 'open");
    EXPECT_EQ(s.Next(), "a");
    EXPECT_EQ(s.Next(), "#6");
    // The unclosed string ended in an error, so its partial text never reached the callback.
    EXPECT_EQ(seen.tokens, (std::vector<std::string>{"a"}));
}

// Argument of read_pieces: the text to hand out, the most bytes per call, and a record of the
// capacities offered.
struct Pieces {
    std::string text;
    size_t piece;
    int64_t claim; // when non-zero, claims this many bytes per call
    size_t at = 0;
    std::vector<uint64_t> capacities;
    uint64_t *word = nullptr;
    Pieces(std::string t, size_t p, int64_t c = 0) : text(std::move(t)), piece(p), claim(c) {}
};

int64_t read_pieces(void *argument, uint64_t *word, char *buffer, uint64_t capacity) {
    auto *p = static_cast<Pieces *>(argument);
    p->capacities.push_back(capacity);
    p->word = word;
    // Limited by the piece size, the scanner's buffer and the text left. Once the text is used up
    // this is 0, which tells the scanner that the input has ended.
    size_t n = std::min({p->piece, static_cast<size_t>(capacity), p->text.size() - p->at});
    std::memcpy(buffer, p->text.data() + p->at, n);
    p->at += n;
    // The false count is given just for calls that copied something. Without the test on n the
    // reader would never report its end.
    if (n != 0 && p->claim != 0) return p->claim;
    return static_cast<int64_t>(n);
}

TEST(Reader, TokensSpanBufferRefills) {
    Pieces p("alpha=12 'x y' (b)", 3);
    Scanner s;
    ASSERT_EQ(LEX1_Input(s.h, read_pieces, &p, 4), LEX1_Success);
    std::vector<std::string> got;
    for (std::string t; (t = s.Next())[0] != '#';)
        got.push_back(t);
    EXPECT_EQ(got, (std::vector<std::string>{"alpha", "=", "12", "x y", "(", "b", ")"}));
    EXPECT_EQ(p.capacities.front(), 4u);
    // The 18 bytes arrive as "alp", "ha=", "12 ", "'x ", "y' " and "(b)", so both the name and the
    // quoted string cross a refill. The seventh call returns 0, and the reader isn't called again
    // after it.
    EXPECT_EQ(p.capacities.size(), 7u) << "6 pieces of 3 bytes and the end";
    ASSERT_NE(p.word, nullptr);
}

TEST(Reader, SizeZeroMeans512AndOverlongCountsAreCut) {
    Pieces p("abc def", 100);
    Scanner s;
    ASSERT_EQ(LEX1_Input(s.h, read_pieces, &p, 0), LEX1_Success);
    EXPECT_EQ(s.Next(), "abc");
    EXPECT_EQ(p.capacities.front(), 512u);

    // Copies 2 bytes but claims 1048576 for a buffer of 8. The test checks the token's size and
    // not its text, because the reader wrote just two of those bytes.
    Pieces q("ab", 100, 1 << 20);
    Scanner r;
    ASSERT_EQ(LEX1_Input(r.h, read_pieces, &q, 8), LEX1_Success);
    EXPECT_EQ(r.Next().size(), 8u) << "a reader's count is cut to its buffer";
}

TEST(Reader, PushedStringInterruptsAReader) {
    Pieces p("one two", 2);
    Scanner s;
    ASSERT_EQ(LEX1_Input(s.h, read_pieces, &p, 16), LEX1_Success);
    s.Push("zz");
    EXPECT_EQ(s.Next(), "zz");
    // This is the end of the pushed string. The reader below it on the stack then goes on as if it
    // had not been interrupted.
    EXPECT_EQ(s.Next(), "#2");
    EXPECT_EQ(s.Next(), "one");
    EXPECT_EQ(s.Next(), "two");
    EXPECT_EQ(s.Next(), "#2");
}

struct Reentrant {
    LEX1_handle_t h;
    int calls = 0;
};

int64_t push_from_reader(void *argument, uint64_t *, char *buffer, uint64_t) {
    auto *r = static_cast<Reentrant *>(argument);
    // Pushes on the first call alone; any later call reports the end, so the input stays finite.
    if (r->calls++ != 0) return 0;
    EXPECT_EQ(LEX1_String(r->h, "pushed", 6), LEX1_Success);
    std::memcpy(buffer, "own", 3);
    return 3;
}

TEST(Reader, InputPushedByTheReaderItselfIsKept) {
    Scanner s;
    Reentrant r{s.h};
    ASSERT_EQ(LEX1_Input(s.h, push_from_reader, &r, 16), LEX1_Success);
    std::vector<std::string> got;
    for (int i = 0; i < 6; ++i)
        got.push_back(s.Next());
    // The reader's own bytes come out before the string it pushed while being read, and the two
    // aren't joined into "ownpushed".
    EXPECT_EQ(got, (std::vector<std::string>{"own", "pushed", "#2", "#2", "#2", "#2"}));
}

// ---- no storage ---------------------------------------------------------------------

TEST(NoStorage, NewStringAndInputGiveThree) {
    WXRLX_Pab(); // the process record: without storage for it the process ends
    LEX1_handle_t h{};
    // The callback returns true for the results that are acceptable under a failed allocation:
    // success or no storage. Anything else counts as a failed run.
    EXPECT_GE(wxr_test::ForEachAllocationFailure([&](int64_t) {
                  const uint32_t rc = LEX1_New(&h, 2, nullptr, nullptr);
                  if (rc == LEX1_Success) return true;
                  return rc == LEX1_NoStorage;
              }),
              0);
    EXPECT_GE(wxr_test::ForEachAllocationFailure([&](int64_t) {
                  const uint32_t rc = LEX1_String(h, "abc", 3);
                  return rc == LEX1_Success || rc == LEX1_NoStorage;
              }),
              0);
    EXPECT_GE(wxr_test::ForEachAllocationFailure([&](int64_t) {
                  const uint32_t rc = LEX1_Input(h, nullptr, nullptr, 64);
                  return rc == LEX1_Success || rc == LEX1_NoStorage;
              }),
              0);
    // The failed pushes left the scanner as it was: one string, one reader.
    const LEX1_token_t *t[1];
    uint32_t n;
    // The reader was pushed last, so its end comes first and the string follows. An element left
    // behind by a failed push would show up here as an extra result.
    EXPECT_EQ(LEX1_Token(h, t, 1, &n), LEX1_EndOfInput) << "the reader element, null reader";
    EXPECT_EQ(LEX1_Token(h, t, 1, &n), LEX1_Success);
    EXPECT_EQ(std::string(t[0]->text, t[0]->length), "abc");
    EXPECT_EQ(LEX1_Token(h, t, 1, &n), LEX1_EndOfInput);
    EXPECT_EQ(LEX1_Delete(&h), LEX1_Success);
}

TEST(NoStorage, TokenTextGivesOne) {
    // Makes allocation k of one token call fail, with a fresh scanner each round, and stops at the
    // first k the call no longer reaches.
    for (int64_t k = 0;; ++k) {
        Scanner s;
        s.Push("abc def");
        // Armed after the push, so allocation 0 is the first one made by the token call itself.
        wxr_test::FailAllocation(k);
        const LEX1_token_t *t[1];
        uint32_t n;
        const uint32_t rc = LEX1_Token(s.h, t, 1, &n);
        // Disarmed before the checks, whose strings may allocate as well. The result tells whether
        // the failure was actually hit.
        const bool failed = wxr_test::Disarm();
        if (!failed) {
            EXPECT_EQ(rc, LEX1_Success);
            break;
        }
        // Allocation 0 belongs to "abc", the token asked for, so the call itself fails. Later ones
        // hit the scan ahead, so "abc" is delivered and the error comes with the next call.
        if (k == 0) {
            EXPECT_EQ(rc, LEX1_NoTokenStorage);
            EXPECT_EQ(n, 0u);
        } else {
            EXPECT_EQ(rc, LEX1_Success) << "a failed look-ahead scan waits in the ring";
            EXPECT_EQ(s.Next(), "#1");
        }
    }
}

} // namespace
