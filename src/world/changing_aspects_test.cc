/*
 * Builds an event system from each row's texts and compares the flags, one per aspect, with the
 * expected ones.
 */
#include "world/changing_aspects.h"

#include <gtest/gtest.h>

#include "world/test_util.h"

namespace world {
namespace {

// In "a:0>1 b:2>2" with three aspects, a moves, b has equal sides and the third is not mentioned,
// giving true, false, false.
TEST(ChangingAspects, OnlyChangesWithDifferentValuesMoveAnAspect) {
  const struct {
    const char* name;
    std::size_t aspects;
    std::vector<std::vector<std::string_view>> events;
    std::vector<bool> changing;
  } cases[] = {
      {"no events", 2, {}, {false, false}},
      {"pure requirements only", 2, {{"a:1>1 b:0>0"}}, {false, false}},
      {"a move beside a requirement", 3, {{"a:0>1 b:2>2"}}, {true, false, false}},
      {"a later alternative moves it", 2, {{"b:0>0", "b:1>2"}}, {false, true}},
      {"moved by one event, required by another", 2, {{"a:1>1"}, {"a:1>0"}}, {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.changing, changing_aspects(test::build(c.aspects, c.events)));
  }
}

}  // namespace
}  // namespace world
