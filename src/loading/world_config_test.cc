/*
 * Checks open_world_config on small configuration files written to a temporary directory. The
 * tests cover which keys are taken out of the map and which stay, where lines of repeated keys end
 * up, and when the working directory moves. That directory belongs to the whole process, so every
 * test sets up a WorkingDirectoryGuard before the call.
 */
#include "loading/world_config.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace loading {
namespace {

using testing_support::WorkingDirectoryGuard;

// Joins the four paths with "|", writing "-" for an optional one that is not set, so one
// comparison covers them all.
std::string render(const WorldPaths& paths) {
  return paths.vornet + "|" + paths.story + "|" + paths.aspects.value_or("-") + "|" +
         paths.save.value_or("-");
}

TEST(OpenWorldConfig, TakesTheFourKeysAndMovesIntoTheConfigurationsDirectory) {
  WorkingDirectoryGuard guard;
  testing_support::TempDir dir;
  const std::string config =
      dir.write("one/orvel", "# Path\nvornet defs\nstory texts\naspects a.txt\nsave\nother x\n");
  auto paths = open_world_config(config);
  ASSERT_TRUE(paths);
  // An empty save value names no file.
  EXPECT_EQ("defs|texts|a.txt|-", render(*paths));
  // The four path keys have been taken out of the map, so only "other" is left, while key_lines
  // still holds the lines of taken keys such as "Path:vornet".
  ASSERT_EQ(1u, paths->other_keys.size());
  EXPECT_EQ("x", paths->other_keys.at("Path:other"));
  EXPECT_EQ(6u, paths->key_lines.at("Path:other"));
  EXPECT_EQ(2u, paths->key_lines.at("Path:vornet"));
  EXPECT_EQ(dir.at("one"), paths->changed_to);
  // The current path comes back with symbolic links resolved, so the expected directory is made
  // canonical before the two are compared.
  EXPECT_EQ(std::filesystem::canonical(dir.at("one")), std::filesystem::current_path());
}

TEST(OpenWorldConfig, EndingsAndFailuresMayStandOnSeveralLines) {
  WorkingDirectoryGuard guard;
  testing_support::TempDir dir;
  auto paths =
      open_world_config(dir.write("orvel",
                                  "# Check\nending a: b\nending c: d\nfailure e: f\nfailure g: h\n"
                                  "bypass i\nbypass j\n"));
  ASSERT_TRUE(paths);
  // Repeatable keys are gathered in `repeated` and do not show up among the other keys.
  EXPECT_TRUE(paths->other_keys.empty());
  ASSERT_EQ(2u, paths->repeated.at(std::string(kEndingKey)).size());
  EXPECT_EQ("c: d", paths->repeated.at(std::string(kEndingKey))[1].value);
  ASSERT_EQ(2u, paths->repeated.at(std::string(kFailureKey)).size());
  // Lines count from 1 with the "# Check" header included: endings on 2 and 3, failures on 4 and
  // 5.
  EXPECT_EQ(5u, paths->repeated.at(std::string(kFailureKey))[1].line);
  ASSERT_EQ(2u, paths->repeated.at(std::string(kBypassKey)).size());
  EXPECT_EQ("j", paths->repeated.at(std::string(kBypassKey))[1].value);
}

TEST(OpenWorldConfig, DefaultsAndAPathWithoutDirectory) {
  WorkingDirectoryGuard guard;
  testing_support::TempDir dir;
  dir.write("orvel", "");
  std::filesystem::current_path(dir.path());
  // A bare file name has no directory part, so chdir is skipped and changed_to stays empty.
  auto paths = open_world_config("orvel");
  ASSERT_TRUE(paths);
  EXPECT_EQ(".|.|-|-", render(*paths));
  EXPECT_EQ("", paths->changed_to);
}

TEST(OpenWorldConfig, AFailingConfigurationLeavesTheWorkingDirectory) {
  WorkingDirectoryGuard guard;
  testing_support::TempDir dir;
  const auto before = std::filesystem::current_path();
  // "story" is not a repeatable key, so its second line is an error, and the function returns
  // before it reaches chdir.
  auto paths = open_world_config(dir.write("one/orvel", "# Path\nstory a\nstory b\n"));
  ASSERT_FALSE(paths);
  EXPECT_EQ("Multiple values found for key: Path:story", config::describe(paths.error()));
  EXPECT_EQ(before, std::filesystem::current_path());
}

}  // namespace
}  // namespace loading
