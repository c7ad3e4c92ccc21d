/*
 * Checks that base::stable_sort orders by the key alone, keeps equal keys in their input order and
 * accepts an empty vector.
 */
#include "base/stable_sort.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(StableSort, OrdersByTheKeyAndKeepsTheOrderOfEqualKeys) {
  std::vector<std::pair<int, std::string>> items = {{2, "a"}, {1, "b"}, {2, "c"},
                                                    {0, "d"}, {1, "e"}, {2, "f"}};
  // Comparing only the numbers makes the letters show the input order: d for 0, then b, e for 1,
  // then a, c, f for 2.
  stable_sort(items, [](const auto& x, const auto& y) { return x.first < y.first; });
  std::string order;
  for (const auto& [key, name] : items) order += name;
  EXPECT_EQ("dbeacf", order);

  std::vector<std::pair<int, std::string>> none;
  stable_sort(none, [](const auto& x, const auto& y) { return x.first < y.first; });
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace base
