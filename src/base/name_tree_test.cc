/*
 * Checks the tree of shared prefixes and the two helpers that carry paths from one tree to
 * another. Within a tree, comparing ids stands for comparing paths. Ids of different trees are
 * unrelated, so results of the helpers are checked against ids of the target tree or turned back
 * into parts. Both helper tests fill part of the target first, so that nodes already there meet
 * nodes that are not.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/name_path.h"

namespace base {
namespace {

TEST(NameTree, MakesEachDistinctPathOnceAndGivesItsPartsBack) {
  NameTree tree;
  const NameTree::Id hall = tree.add_path({"rooms", "hall"});
  const NameTree::Id door = tree.child(hall, "Door");
  EXPECT_EQ(hall, tree.add_path({"rooms", "hall"}));
  EXPECT_EQ(door, tree.add_path({"rooms", "hall", "Door"}));
  EXPECT_NE(tree.add_path({"rooms"}), tree.add_path({"rooms", ""}));  // an empty part counts
  EXPECT_NE(tree.add_path({"ab"}), tree.add_path({"a", "b"}));        // parts stay apart
  EXPECT_EQ(NameTree::kEmpty, tree.add_path({}));
  EXPECT_EQ((NamePath{"rooms", "hall", "Door"}), tree.path(door));
  EXPECT_EQ(NamePath{}, tree.path(NameTree::kEmpty));
  EXPECT_EQ("Door", tree.last_part(door));
  EXPECT_EQ("", tree.last_part(NameTree::kEmpty));
  EXPECT_EQ(3u, tree.depth(door));
  EXPECT_EQ(hall, tree.parent(door));
  // An id equals an optional only when the optional holds that id, so this also fails if nothing
  // is found.
  EXPECT_EQ(door, tree.find_path({"rooms", "hall", "Door"}));
  EXPECT_FALSE(tree.find_path({"rooms", "hall", "Lamp"}));
  // Still absent after the search above, which must not make the node.
  EXPECT_FALSE(tree.find_child(hall, "Lamp"));
}

TEST(NameTree, AChainOfHeadersIsStoredOnceUnderManySubheaders) {
  NameTree tree;
  // This part is 1 MiB, so a copy of it for each of the 10000 subheaders would take about 10 GiB.
  const NameTree::Id header = tree.child(NameTree::kEmpty, std::string(1 << 20, 'h'));
  for (int i = 0; i < 10000; ++i) tree.child(header, "sub " + std::to_string(i));
  // The empty path, the header and 10000 subheaders.
  EXPECT_EQ(10002u, tree.size());
  EXPECT_EQ(std::string(1 << 20, 'h'), tree.path(tree.find_child(header, "sub 9999").value())[0]);
}

TEST(NameTreeLookup, FindsThePathsOfOneTreeInAnother) {
  NameTree from, to;
  const NameTree::Id door = from.add_path({"hall", "Door"});
  const NameTree::Id lamp = from.add_path({"hall", "Lamp"});
  const NameTree::Id cellar = from.add_path({"cellar", "Door"});
  to.add_path({"cellar"});
  const NameTree::Id to_lamp = to.add_path({"hall", "Lamp"});
  NameTreeLookup lookup(from, to);
  EXPECT_EQ(to_lamp, lookup.find(lamp));
  // "hall" is known from the lookup of lamp, so only "Door" is searched for, and `to` has none
  // below it.
  EXPECT_FALSE(lookup.find(door));
  EXPECT_FALSE(lookup.find(cellar));
  // Both sides are optionals and two empty ones would be equal, but "hall" exists in `to` since
  // "hall/Lamp" was added.
  EXPECT_EQ(to.find_path({"hall"}), lookup.find(from.parent(door)));
  EXPECT_EQ(NameTree::kEmpty, lookup.find(NameTree::kEmpty));
  EXPECT_EQ(to_lamp, lookup.find(lamp));  // asked again, from what was found before
}

TEST(NameTree, RanksPathsInTheOrderOfTheirPackedForms) {
  NameTree tree;
  // Lengths come before bytes in the packed form: "b" (01 62) goes before "ab" (02 61 62), and the
  // 200-byte part, whose length packs as C8 01, goes after both.
  const std::vector<NamePath> paths = {{"b"},       {"a", "z"}, {"a"},  {std::string(200, 'a')},
                                       {"a", ""},   {""},       {"ab"}, {"a", "b", "c"},
                                       {"\xC3\xA9"}};
  std::vector<NameTree::Id> nodes;
  for (const NamePath& path : paths) nodes.push_back(tree.add_path(path));
  // Indexed by node, not by position in `paths`: the tree also holds the empty path and {"a",
  // "b"}, made on the way to {"a", "b", "c"}.
  const std::vector<std::uint64_t> ranks = tree.packed_ranks();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (std::size_t j = 0; j < paths.size(); ++j) {
      EXPECT_EQ(pack_name_path(paths[i]) < pack_name_path(paths[j]),
                ranks[nodes[i]] < ranks[nodes[j]])
          << i << " " << j;
    }
  }
}

TEST(NameTreeCopy, CopiesPathsIntoAnotherTreeOnce) {
  NameTree from, to;
  const NameTree::Id door = from.add_path({"hall", "Door"});
  const NameTree::Id lamp = from.add_path({"hall", "Lamp"});
  const NameTree::Id hall_in_to = to.add_path({"hall"});
  NameTreeCopy copy(from, to);
  EXPECT_TRUE(copy.copies_from(from));
  EXPECT_FALSE(copy.copies_from(to));
  const NameTree::Id copied = copy.copy(door);
  EXPECT_EQ((NamePath{"hall", "Door"}), to.path(copied));
  EXPECT_EQ(hall_in_to, to.parent(copied));
  EXPECT_EQ(copied, copy.copy(door));
  EXPECT_EQ((NamePath{"hall", "Lamp"}), to.path(copy.copy(lamp)));
  // The empty path, "hall", "Door" and "Lamp": the repeated copy and the shared "hall" added
  // nothing.
  EXPECT_EQ(4u, to.size());
}

}  // namespace
}  // namespace base
