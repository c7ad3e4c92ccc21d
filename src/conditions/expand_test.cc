/*
 * Checks the expansion of a tree and the count of its alternatives against written-out results and
 * against each other. The trees mostly come from parsing a short text, which keeps the cases
 * readable; empty groups are built by hand, since the parser refuses "()". Comparing rendered
 * strings makes the order and the duplicates part of what is checked. The largest trees are only
 * counted or checked by their size and their ends.
 */
#include "conditions/expand.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conditions/condition_parser.h"

namespace conditions {
namespace {

using Expr = ConditionExpr<std::string>;

// Can stay empty, and needs no describe, because the condition parser below accepts every text and
// the error is never formatted.
struct NotALetter {};

Expr parse(std::string_view text) {
  auto tree = parse_condition_expr(text, [](std::string_view condition) {
    return std::expected<Expr, NotALetter>(Expr::condition(std::string(condition)));
  });
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is recorded
  // here and a placeholder tree lets the caller go on without reading a missing value.
  EXPECT_TRUE(tree) << text;
  return tree ? std::move(*tree) : Expr::condition("?");
}

// "[a,b][c]": the alternatives in order, each in brackets.
std::string render(const std::vector<std::vector<std::string>>& alternatives) {
  // An alternative without conditions renders as "[]" and a list without alternatives as "", so
  // the two stay distinct.
  std::string out;
  for (const auto& alternative : alternatives) {
    out += '[';
    for (std::size_t i = 0; i < alternative.size(); ++i) out += (i ? "," : "") + alternative[i];
    out += ']';
  }
  return out;
}

TEST(ExpandAlternatives, ListsAlternativesInOrderWithTheirCount) {
  // The rightmost group varies fastest. In the last row the left side gives [a,c] and [b,c], the
  // right side [d] and [e,f], and pairing them gives four alternatives.
  const struct {
    std::string_view text, alternatives;
  } cases[] = {
      {"a", "[a]"},
      {"a & (b | c) & (d | e)", "[a,b,d][a,b,e][a,c,d][a,c,e]"},
      {"(a | b) & (c | d)", "[a,c][a,d][b,c][b,d]"},
      {"a | a", "[a][a]"},
      {"a & a", "[a,a]"},
      {"(a | b) | c & (d | e)", "[a][b][c,d][c,e]"},
      {"((a | b) & c) & (d | e & f)", "[a,c,d][a,c,e,f][b,c,d][b,c,e,f]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const Expr tree = parse(c.text);
    const auto alternatives = expand_alternatives(tree);
    EXPECT_EQ(c.alternatives, render(alternatives));
    EXPECT_EQ(alternatives.size(), count_alternatives(tree));
  }
}

TEST(ExpandAlternatives, EmptyGroupsFromAConditionParser) {
  // An And without members holds in every case; an Or without members never does.
  std::vector<Expr> members;
  members.push_back(Expr::condition("a"));
  // The empty And counts as one alternative with no conditions, so it leaves its neighbour "a" as
  // it was.
  members.push_back(Expr::all_of({}));
  const Expr with_empty_and = Expr::all_of(std::move(members));
  EXPECT_EQ("[a]", render(expand_alternatives(with_empty_and)));
  EXPECT_EQ("[]", render(expand_alternatives(Expr::all_of({}))));

  members.clear();
  members.push_back(Expr::condition("a"));
  // The empty Or has no alternatives, so the product is 1 * 0 and nothing is left of "a" either.
  members.push_back(Expr::any_of({}));
  const Expr with_empty_or = Expr::all_of(std::move(members));
  EXPECT_EQ("", render(expand_alternatives(with_empty_or)));
  EXPECT_EQ(0u, count_alternatives(with_empty_or));
}

TEST(CountAlternatives, IsReadFromTheTreeAndHeldAtTheTop) {
  // 64 groups of two give 2^64 alternatives, one more than fits.
  std::string text = "(a | b)";
  // Starts at 1 because text already holds the first group.
  for (int i = 1; i < 64; ++i) text += " & (a | b)";
  const Expr huge = parse(text);
  EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), count_alternatives(huge));
  // Cutting off the last group leaves 63, whose 2^63 alternatives still fit and must be exact.
  const Expr less = parse(text.substr(0, text.size() - std::string(" & (a | b)").size()));
  EXPECT_EQ(std::uint64_t{1} << 63, count_alternatives(less));
  // A held count stays held through sums and products, and falls to 0 only with a factor of 0.
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(top, saturating_add(top, 1));
  EXPECT_EQ(top, saturating_multiply(top, 2));
  EXPECT_EQ(0u, saturating_multiply(top, 0));
  EXPECT_EQ(12u, saturating_multiply(3, 4));
}

TEST(ExpandAlternatives, DeepChainsCostTheirLength) {
  constexpr std::size_t kDepth = 100'000;
  // a & (a & (... & b)), and (((a | b) | b) ... | b)
  std::string and_chain, or_chain(kDepth, '(');
  // This chain has no Or, so it takes the short path of expand_alternatives, which walks the tree
  // and collects one list.
  for (std::size_t i = 0; i < kDepth; ++i) and_chain += "a & (";
  and_chain += "b" + std::string(kDepth, ')');
  or_chain += "a";
  // Each round closes one of the brackets opened above, nesting the groups on the left side.
  // Copying the whole list again at every level would take about 5,000,000,000 copies for this
  // depth.
  for (std::size_t i = 0; i < kDepth; ++i) or_chain += " | b)";

  const Expr deep_and = parse(and_chain);
  EXPECT_EQ(1u, count_alternatives(deep_and));
  const auto one = expand_alternatives(deep_and);
  ASSERT_EQ(1u, one.size());
  ASSERT_EQ(kDepth + 1, one[0].size());
  EXPECT_EQ("a", one[0].front());
  EXPECT_EQ("b", one[0].back());

  const Expr deep_or = parse(or_chain);
  EXPECT_EQ(kDepth + 1, count_alternatives(deep_or));
  const auto many = expand_alternatives(deep_or);
  ASSERT_EQ(kDepth + 1, many.size());
  EXPECT_EQ("[a]", render({many.front()}));
  EXPECT_EQ("[b]", render({many.back()}));
}

}  // namespace
}  // namespace conditions
