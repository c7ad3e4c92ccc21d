/*
 * Checks the edit distance in both directions on a table of pairs, then which similar names are
 * offered, in what order, and the wording of the hint.
 */
#include "diagnostics/names.h"

#include <gtest/gtest.h>

namespace diagnostics {
namespace {

TEST(SimilarNames, EditDistanceCountsCharacters) {
  // "ca" to "abc" costs 3, not 2: swapping to "ac" and then inserting "b" between the two would
  // edit the swapped pair again.
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"", "", 0},       {"candle", "candel", 1}, {"story", "stroy", 1},
      {"lit", "lt", 1},  {"off", "of", 1},        {"Tür", "Tur", 1},
      {"Tür", "Trü", 1}, {"abc", "", 3},          {"kitten", "sitting", 3},
      {"ca", "abc", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(c.distance, edit_distance(c.a, c.b));
    EXPECT_EQ(c.distance, edit_distance(c.b, c.a));
  }
}

TEST(SimilarNames, SimilarNamesAreFewCloseAndNearestFirst) {
  const std::vector<std::string> known = {"open", "opened", "shut", "pen", "opne"};
  // Four letters allow two edits: "pen" and "opne" are one away and keep their order in known,
  // "opened" is two away.
  EXPECT_EQ((std::vector<std::string>{"pen", "opne", "opened"}), similar_names("open", known));
  EXPECT_EQ((std::vector<std::string>{"off", "on", "o"}), similar_names("of", {"off", "on", "o"}));
  EXPECT_TRUE(similar_names("x", {"y", "xy"}).empty()) << "one character is no basis for a guess";
  EXPECT_TRUE(similar_names("lamp", {"door", "guard"}).empty());
  EXPECT_EQ("did you mean \"a\", \"b\" or \"c\"?", did_you_mean({"a", "b", "c"}));
  EXPECT_EQ("", did_you_mean({}));
}

}  // namespace
}  // namespace diagnostics
