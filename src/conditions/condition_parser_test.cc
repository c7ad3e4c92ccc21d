/*
 * Checks the parser by comparing text with text: each input is parsed with a small condition
 * parser and the tree, or the error, is turned into a string. parse_letter refuses everything but
 * a single letter, so a wrongly cut or untrimmed condition shows up as an error. Further tests
 * swap in condition parsers that record their calls or return whole groups, to check the order of
 * calls and that returned trees are left alone. The last one nests very deeply, where recursion
 * per level would exhaust the call stack.
 */
#include "conditions/condition_parser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace conditions {
namespace {

using Expr = ConditionExpr<std::string>;

// The error type of the condition parser. It needs a default value, because a syntax error leaves
// condition_error default-constructed.
struct NotALetter {
  std::string text;
};
// Found through argument-dependent lookup when the describe template for ExprParseError formats an
// InvalidCondition, so it has to stay in the same namespace as NotALetter.
std::string describe(const NotALetter& error) { return "Not a letter: '" + error.text + "'"; }

// Accepts one lower-case ASCII letter.
std::expected<Expr, NotALetter> parse_letter(std::string_view text) {
  // The size is tested first, so text[0] is never read from an empty view. A multi-byte character
  // fails on its size alone.
  if (text.size() != 1 || text[0] < 'a' || text[0] > 'z') {
    return std::unexpected(NotALetter{std::string(text)});
  }
  return Expr::condition(std::string(text));
}

std::string show(const std::string& value) { return value; }

// One string for both results, so that a table row can expect a tree or an error; the "error: "
// prefix keeps the two apart.
std::string outcome(std::string_view text) {
  auto tree = parse_condition_expr(text, parse_letter);
  return tree ? dump(*tree, show) : "error: " + describe(tree.error());
}

TEST(ParseConditionExpr, TreesAndErrors) {
  const struct {
    std::string_view text, outcome;
  } cases[] = {
      {"a", "a"},
      {"((a))", "a"},
      {"  a\t", "a"},
      {"a & b | c", "or(and(a,b),c)"},
      {"a | b & c", "or(a,and(b,c))"},
      {"a & b & c", "and(a,b,c)"},
      {"a | b | c", "or(a,b,c)"},
      {"(a & b) & c", "and(and(a,b),c)"},
      {"a & (b | c) & d", "and(a,or(b,c),d)"},
      {"(a) (b)", "and(a,b)"},
      {"(a)(b)", "and(a,b)"},
      {"(a)(b) | c", "or(and(a,b),c)"},
      {"(a) | (b)", "or(a,b)"},
      {"((a | b))(c)", "and(or(a,b),c)"},
      {"\xC2\xA0"
       "a\xE3\x80\x80&\xE2\x80\x83"
       "b",
       "and(a,b)"},
      {"", "error: Empty condition"},
      {"   ", "error: Empty condition"},
      {"()", "error: Empty condition"},
      {"a & ()", "error: Empty condition"},
      {"& a", "error: Leading operator without a preceding condition"},
      {"(| a)", "error: Leading operator without a preceding condition"},
      {"a && b", "error: Multiple operators without a condition between them"},
      {"a | & b", "error: Multiple operators without a condition between them"},
      {"a |", "error: Trailing operator without a following condition"},
      {"(a &)", "error: Trailing operator without a following condition"},
      {"a (b)", "error: Condition before an opening bracket"},
      {"(a) b", "error: Condition after a closing bracket"},
      {"(a) b | c", "error: Condition after a closing bracket"},
      {"a)", "error: No matching opening bracket"},
      {"a & )", "error: No matching opening bracket"},
      {"(a", "error: No matching closing bracket"},
      {"(", "error: No matching closing bracket"},
      {"((a)", "error: No matching closing bracket"},
      // The first fault from the left decides; a missing closing bracket only shows at the end.
      {"(a & & b", "error: Multiple operators without a condition between them"},
      {"(xy", "error: No matching closing bracket"},
      {"(xy)", "error: Error parsing condition: Not a letter: 'xy'"},
      {"a & B", "error: Error parsing condition: Not a letter: 'B'"},
      {"a & ) & B", "error: No matching opening bracket"},
      // Non-ASCII text is condition text, so the condition parser sees it.
      {"a | T\xC3\xBCr", "error: Error parsing condition: Not a letter: 'T\xC3\xBCr'"},
  };
  // The trace names the input of a failing row, and EXPECT lets the remaining rows run.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(c.outcome, outcome(c.text));
  }
}

TEST(ParseConditionExpr, CallsTheConditionParserInTextOrderAndStopsAtItsFirstError) {
  std::vector<std::string> seen;
  // Records the text before judging it, so a refused condition is in the list too. Turning "b"
  // into "B" makes parse_letter refuse it at a known place.
  auto recording = [&seen](std::string_view text) {
    seen.emplace_back(text);
    return parse_letter(text == "b" ? "B" : text);
  };
  auto refused = parse_condition_expr("a & b | c", recording);
  ASSERT_FALSE(refused);
  EXPECT_EQ("Error parsing condition: Not a letter: 'B'", describe(refused.error()));
  // "c" is missing because the parse ends at "b", although the scanner would have accepted the
  // rest of the text.
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), seen);

  seen.clear();
  // The odd spacing checks that each condition arrives trimmed, and that ") (" continues the
  // and-list across white space.
  ASSERT_TRUE(parse_condition_expr(" c &(d | e ) ( f)", recording));
  EXPECT_EQ((std::vector<std::string>{"c", "d", "e", "f"}), seen);
}

TEST(ParseConditionExpr, PlacesWhatTheConditionParserBuildsUnchanged) {
  // "p" stands for a or b; "s" for an Or of a single member, which stays as it is.
  auto grouping = [](std::string_view text) -> std::expected<Expr, NotALetter> {
    std::vector<Expr> members;
    if (text == "p") {
      members.push_back(Expr::condition("a"));
      members.push_back(Expr::condition("b"));
      return Expr::any_of(std::move(members));
    }
    // An Or of one member is something the parser never builds itself, so seeing or(x) in the
    // result shows that the returned tree was not simplified.
    if (text == "s") {
      members.push_back(Expr::condition("x"));
      return Expr::any_of(std::move(members));
    }
    return parse_letter(text);
  };
  // In "p | c" the returned Or stays a member of its own, giving or(or(a,b),c) and not or(a,b,c).
  const struct {
    std::string_view text, outcome;
  } cases[] = {
      {"p", "or(a,b)"}, {"p & c", "and(or(a,b),c)"}, {"p | c", "or(or(a,b),c)"}, {"s", "or(x)"},
      {"(s)", "or(x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    auto tree = parse_condition_expr(c.text, grouping);
    ASSERT_TRUE(tree);
    EXPECT_EQ(c.outcome, dump(*tree, show));
  }
}

// Nesting as deep as a long line allows must neither overflow the stack while parsing nor while
// the tree is dumped or destroyed.
TEST(ParseConditionExpr, DeepNestingLoadsOrFailsCleanly) {
  constexpr std::size_t kDepth = 100'000;
  const std::string opening(kDepth, '(');
  const std::string closing(kDepth, ')');
  // Each bracket pair around a single member adds no node, so 100,000 pairs still leave the bare
  // condition.
  EXPECT_EQ("a", outcome(opening + "a" + closing));
  EXPECT_EQ("error: No matching closing bracket", outcome(opening + "a"));
  EXPECT_EQ("error: No matching closing bracket", outcome(opening + "a & b"));
  // The first ")" already fails, since no bracket is open there; the other 99,999 are not reached.
  EXPECT_EQ("error: No matching opening bracket", outcome("a" + closing));
  // The innermost pair is the first to close, and it holds no text.
  EXPECT_EQ("error: Empty condition", outcome(opening + closing));

  std::string chain;
  // Each round leaves one bracket open, so chain needs exactly kDepth closing brackets. With two
  // rounds it would be "a & (a & (b", which closes to and(a,and(a,b)).
  for (std::size_t i = 0; i < kDepth; ++i) chain += "a & (";
  chain += "b";
  auto tree = parse_condition_expr(chain + closing, parse_letter);
  ASSERT_TRUE(tree);
  const std::string dumped = dump(*tree, show);
  EXPECT_EQ("and(a,and(a,", dumped.substr(0, 12));
  // The 3 is the length of "a,b", the innermost members; after them comes one bracket for each of
  // the kDepth nested Ands.
  EXPECT_EQ("a,b" + std::string(kDepth, ')'), dumped.substr(dumped.size() - kDepth - 3));

  // A failure deep inside drops the levels built so far.
  EXPECT_EQ("error: Error parsing condition: Not a letter: 'B'", outcome(chain + "& B" + closing));
  EXPECT_EQ("error: No matching closing bracket", outcome(chain));
}

}  // namespace
}  // namespace conditions
