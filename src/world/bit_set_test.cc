/*
 * Checks the set first against fixed results for size, order and gaps, then against a std::set
 * with a separately tracked size. In the random test each operation that changes members or size
 * is applied to both sides, and everything observable is compared after each step.
 */
#include "world/bit_set.h"

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_util.h"

namespace world {
namespace {

using test::render;

std::string render_with_size(const BitSet& set) {
  return render(set) + " size " + std::to_string(set.size());
}

TEST(BitSet, SizeGrowsOnlyByInsertAndUnite) {
  BitSet set;
  EXPECT_EQ("{} size 0", render_with_size(set));
  set.insert(5);
  EXPECT_EQ("{5} size 6", render_with_size(set));
  set.insert(2);
  EXPECT_EQ("{2,5} size 6", render_with_size(set));
  EXPECT_FALSE(set.contains(6));
  EXPECT_FALSE(set.contains(1000));
  set.remove(1000);
  EXPECT_EQ("{2,5} size 6", render_with_size(set));
  // Removing the highest member leaves the size at 6.
  set.remove(5);
  EXPECT_EQ("{2} size 6", render_with_size(set));
  set.reserve(4096);
  EXPECT_EQ("{2} size 6", render_with_size(set));

  BitSet wide;  // no members, but a size of 200
  wide.insert(199);
  wide.remove(199);
  EXPECT_TRUE(wide.empty());
  // The only word stored in wide is empty, so the size alone changes.
  set.unite(wide);
  EXPECT_EQ("{2} size 200", render_with_size(set));
  // wide holds just the emptied word 3, so word 0 has to be merged in before it.
  wide.unite(set);
  EXPECT_EQ("{2} size 200", render_with_size(wide));
}

TEST(BitSet, IteratesAscendingAcrossWordsAndGaps) {
  // The pairs 63 and 64, and 127 and 128, sit on both sides of a word boundary.
  const std::vector<std::uint64_t> members = {
      0, 1, 63, 64, 127, 128, 4097, 1 << 20, (1ull << 40) + 3};
  BitSet set;
  // Going from the highest down, a new word lands in front of the stored ones instead of being
  // appended, except for the first.
  for (auto it = members.rbegin(); it != members.rend(); ++it) set.insert(*it);
  EXPECT_EQ(members, set.members());
  EXPECT_EQ(members.size(), set.count());
  EXPECT_EQ((1ull << 40) + 4, set.size());

  // Without 64 and 127 word 1 is empty but still stored, so iteration has to step over it.
  for (std::uint64_t index : {0ull, 64ull, 127ull}) set.remove(index);
  EXPECT_EQ("{1,63,128,4097,1048576,1099511627779}", render(set));
  for (std::uint64_t index : members) set.remove(index);
  EXPECT_TRUE(set.empty());
  // begin() skips all the emptied words and so arrives at the same state as end().
  EXPECT_EQ(set.begin(), set.end());
}

// Random inserts, removals, unions and reserves against std::set, with indices near word
// boundaries and far apart, so both the directly indexed and the searched words are exercised.
TEST(BitSet, AgreesWithAnOrderedSetUnderRandomOperations) {
  // The fixed seed repeats the same sequence, so a failure can be reproduced.
  std::mt19937_64 rng(7);
  auto random_index = [&]() -> std::uint64_t {
    switch (rng() % 4) {
      case 0:
        return rng() % 130;
      case 1:
        // The first or last bit of one of the 40 lowest words.
        return 64 * (rng() % 40) + (rng() % 2 ? 63 : 0);
      case 2:
        return rng() % 5000;
      default:
        // Zero or a multiple of 2^20. The nonzero ones lie far beyond the 3000 bits reserved at
        // most, so their words are found by searching.
        return (rng() % 8) << (20 + rng() % 20);
    }
  };
  // The size is tracked apart from the members because it must survive removals.
  struct Model {
    std::set<std::uint64_t> members;
    std::uint64_t size = 0;
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    BitSet sets[2];
    Model models[2];
    for (int step = 0; step < 400; ++step) {
      const int which = static_cast<int>(rng() % 2);
      BitSet& set = sets[which];
      Model& model = models[which];
      const std::uint64_t index = random_index();
      switch (rng() % 8) {
        case 0:
        case 1:
        case 2:
          set.insert(index);
          model.members.insert(index);
          model.size = std::max(model.size, index + 1);
          break;
        case 3:
        case 4:
          set.remove(index);
          model.members.erase(index);
          break;
        case 5:
          set.unite(sets[1 - which]);
          model.members.insert(models[1 - which].members.begin(), models[1 - which].members.end());
          model.size = std::max(model.size, models[1 - which].size);
          break;
        case 6:
          // The model is left alone: the checks below then show that reserving changes neither
          // members nor size.
          set.reserve(rng() % 3000);
          break;
        default:
          ASSERT_EQ(model.members.contains(index), set.contains(index)) << index;
          break;
      }
      ASSERT_EQ(std::vector<std::uint64_t>(model.members.begin(), model.members.end()),
                set.members());
      ASSERT_EQ(model.size, set.size());
      ASSERT_EQ(model.members.size(), set.count());
      ASSERT_EQ(model.members.empty(), set.empty());
    }
  }
}

}  // namespace
}  // namespace world
