/*
 * Checks the path functions on literal strings, and the listings and lookups on small temporary
 * directories. The listing tests cover order, entry kinds and failures, and the directory's
 * identity is followed from path_info into WalkPath.
 */
#include "base/fs.h"

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace base {
namespace {

// "a." has an empty extension while "vrd" has none, and the optional keeps the two apart. In
// ".a.b" only the last dot splits, so the leading one stays in the stem.
TEST(FileName, SplitsAtTheLastDot) {
  const struct {
    std::string_view name, stem;
    std::optional<std::string_view> extension;
  } cases[] = {
      {"hall.vrd", "hall", "vrd"},    {"a.b.vrd", "a.b", "vrd"},    {"act.1", "act", "1"},
      {".vrd", ".vrd", std::nullopt}, {"vrd", "vrd", std::nullopt}, {"a.", "a", ""},
      {"..", "..", std::nullopt},     {".a.b", ".a", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const auto parts = split_file_name(c.name);
    EXPECT_EQ(c.stem, parts.stem);
    EXPECT_EQ(c.extension, parts.extension);
  }
}

TEST(Paths, JoinAndParent) {
  EXPECT_EQ("./rooms", join_path(".", "rooms"));
  EXPECT_EQ("defs/x", join_path("defs/", "x"));
  EXPECT_EQ("stories/one", parent_of("stories/one/orvel"));
  // No slash gives an empty parent, whereas a slash at index 0 is itself the parent, "/".
  EXPECT_EQ("", parent_of("orvel"));
  EXPECT_EQ("/", parent_of("/orvel"));
  EXPECT_EQ("hall.vrd", file_name_of("defs/rooms/hall.vrd"));
}

TEST(ListDirectory, ListsEntriesAndFailsOnFiles) {
  testing_support::TempDir dir;
  dir.mkdir("sub");
  dir.write("a.vrd", "");
  dir.write("B.vrd", "");
  auto listing = list_directory(dir.path());
  ASSERT_TRUE(listing);
  std::vector<std::string> names;
  // value() throws for an unreadable entry, so such an entry fails the test instead of being
  // skipped.
  for (const auto& entry : *listing) names.push_back(entry.value());
  EXPECT_EQ((std::vector<std::string>{"B.vrd", "a.vrd", "sub"}), names);  // in byte order
  // Opening a regular file as a directory fails, just as a missing path does.
  EXPECT_FALSE(list_directory(dir.at("a.vrd")));
  EXPECT_FALSE(list_directory(dir.at("missing")));
  auto info = path_info(dir.at("sub"));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_directory);
  WalkPath walk;
  EXPECT_FALSE(walk.contains(*info));
  walk.push(*info);
  // "sub/." is spelled differently but has the same device and inode, so the match does not rest
  // on the path's text.
  EXPECT_TRUE(walk.contains(*path_info(dir.at("sub/."))));
}

// Only a plain file counts as one: a link to a file is left for the walk to look at.
TEST(ListDirectory, TellsWhichEntriesAreRegularFiles) {
  testing_support::TempDir dir;
  dir.write("a.vrd", "");
  dir.mkdir("sub");
  // The relative target resolves from the link's own directory, so the link does lead to a regular
  // file and is still listed as "other".
  ASSERT_EQ(0, ::symlink("a.vrd", dir.at("link.vrd").c_str()));
  auto listing = list_directory_kinds(dir.path());
  ASSERT_TRUE(listing);
  std::vector<std::string> kinds;
  for (const ListedKind& entry : *listing) {
    kinds.push_back(entry.name.value() + (entry.regular_file ? " file" : " other"));
  }
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ((std::vector<std::string>{"a.vrd file", "link.vrd other", "sub other"}), kinds);
  EXPECT_FALSE(list_directory_kinds(dir.at("a.vrd")));
}

}  // namespace
}  // namespace base
