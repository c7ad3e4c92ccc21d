/*
 * Checks the path and directory helpers of base: splitting and joining path strings, listing and
 * making directories, and walking a tree. The string tests compare literals, while the others
 * build a small tree in a TempDir and look at what the helper returns, with failures arriving as
 * an empty result or an errno value. The walk tests pass walk_tree a recorder together with the
 * recorder's own prefix, so that each log entry shows the prefix as the walk had it at that
 * moment.
 */
#include "base/fs.h"

#include <algorithm>
#include <cerrno>
#include <expected>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace base {
namespace {

TEST(FileName, SplitsAtTheLastDot) {
  const struct {
    std::string_view name, stem;
    // No extension and an empty one are different results: "a." has the extension "", while "vrd",
    // ".vrd" and ".." have none. A dot at the very start does not split, so ".a.b" gives ".a" and
    // "b".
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
  // A bare name has the empty string as its parent; a name directly under the root keeps the
  // slash, so its parent is still an absolute path.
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
  for (const auto& entry : *listing) names.push_back(entry.value());
  EXPECT_EQ((std::vector<std::string>{"B.vrd", "a.vrd", "sub"}), names);  // in byte order
  EXPECT_FALSE(list_directory(dir.at("a.vrd")));
  EXPECT_FALSE(list_directory(dir.at("missing")));
  auto info = path_info(dir.at("sub"));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_directory);
  WalkPath walk;
  EXPECT_FALSE(walk.contains(*info));
  walk.push(*info);
  // "sub/." spells the same directory differently, so the match has to rest on which directory it
  // is and not on the text of the path.
  EXPECT_TRUE(walk.contains(*path_info(dir.at("sub/."))));
}

TEST(MakeDirectories, MakesEachMissingDirectoryAndRefusesAFileInTheWay) {
  testing_support::TempDir dir;
  EXPECT_TRUE(make_directories(dir.at("a/b/c")));
  EXPECT_TRUE(path_info(dir.at("a/b/c"))->is_directory);
  EXPECT_TRUE(make_directories(dir.at("a/b/c/")));  // there already
  dir.write("file", "");
  // The errno tells where the file stands in the way: EEXIST when it is the last part of the path,
  // ENOTDIR when a directory is wanted below it.
  EXPECT_EQ(EEXIST, make_directories(dir.at("file")).error());
  EXPECT_EQ(ENOTDIR, make_directories(dir.at("file/d")).error());
  EXPECT_EQ(ENOENT, make_directories("").error());
}

// Only a plain file counts as one: a link to a file is left for the walk to look at.
TEST(ListDirectory, TellsWhichEntriesAreRegularFiles) {
  testing_support::TempDir dir;
  dir.write("a.vrd", "");
  dir.mkdir("sub");
  ASSERT_EQ(0, ::symlink("a.vrd", dir.at("link.vrd").c_str()));
  auto listing = list_directory_kinds(dir.path());
  ASSERT_TRUE(listing);
  std::vector<std::string> kinds;
  for (const ListedKind& entry : *listing) {
    kinds.push_back(entry.name.value() + (entry.regular_file ? " file" : " other"));
  }
  // Sorted here so that the check does not depend on the order of the listing.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ((std::vector<std::string>{"a.vrd file", "link.vrd other", "sub other"}), kinds);
  EXPECT_FALSE(list_directory_kinds(dir.at("a.vrd")));
}

// Notes what a walk tells, with the name prefix at each step; stops at the file named `stop`.
struct RecordingRules {
  // Logs before it compares with `stop`, so the file that ends the walk is still the last entry of
  // the log. Every path must begin with `root`, whose length is cut off; "/a/x.dlg" keeps its
  // leading slash.
  std::expected<void, std::string> file(const std::string& path) {
    log.push_back("file " + path.substr(root.size()) + " " + join_name_path(prefix));
    if (path.substr(root.size()) == stop) return std::unexpected(stop);
    return {};
  }
  std::expected<void, std::string> not_listed(const std::string& path) {
    log.push_back("not listed " + path.substr(root.size()) + " " + join_name_path(prefix));
    return {};
  }
  void unreadable_entry(const std::string& directory) { log.push_back("unreadable " + directory); }

  std::string root;
  std::string stop;
  NamePath prefix;
  std::vector<std::string> log;
};

TEST(WalkTree, WalksEntriesInByteOrderWithTheirStemsOnThePrefix) {
  testing_support::TempDir dir;
  dir.write("b.vrd", "");
  dir.write("a/x.dlg", "");
  dir.write("a/Y/z.vrd", "");
  dir.write("\xff.vrd", "");  // a stem that is not UTF-8 cannot be named
  ASSERT_EQ(0, ::symlink("..", dir.at("a/back").c_str()));  // back to an ancestor: passed over
  ASSERT_EQ(0, ::symlink("b.vrd", dir.at("link.vrd").c_str()));
  RecordingRules rules{.root = dir.path(), .stop = {}, .prefix = {}, .log = {}};
  EXPECT_TRUE(walk_tree(dir.path(), rules.prefix, rules));
  // "Y" (0x59) comes before "x" (0x78) in byte order. The link to a file arrives through
  // not_listed, and neither the link back nor the \xff name leaves an entry.
  EXPECT_EQ((std::vector<std::string>{"file /a/Y/z.vrd a/Y/z", "file /a/x.dlg a/x", "file /b.vrd b",
                                      "not listed /link.vrd link"}),
            rules.log);
  EXPECT_TRUE(rules.prefix.empty());

  RecordingRules stopping{.root = dir.path(), .stop = "/a/x.dlg", .prefix = {}, .log = {}};
  EXPECT_EQ(std::unexpected("/a/x.dlg"), walk_tree(dir.path(), stopping.prefix, stopping));
  EXPECT_EQ((std::vector<std::string>{"file /a/Y/z.vrd a/Y/z", "file /a/x.dlg a/x"}), stopping.log);
  // The walk was stopped inside "a", yet the stems it had added are off the prefix again.
  EXPECT_TRUE(stopping.prefix.empty());

  RecordingRules single{.root = dir.path(), .stop = {}, .prefix = {}, .log = {}};
  EXPECT_TRUE(walk_tree(dir.at("b.vrd"), single.prefix, single));
  // A file given as the starting point is passed to not_listed with nothing on the prefix, hence
  // the space that ends the entry.
  EXPECT_EQ(std::vector<std::string>{"not listed /b.vrd "}, single.log);
}

}  // namespace
}  // namespace base
