#include "lsp/world_cache.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text_input.h"
#include "check/world_check.h"
#include "testing/testing.h"

namespace lsp {
namespace {

// Every finding as one line, in order.
std::string lines(const std::vector<diagnostics::Diagnostic>& findings) {
  std::string out;
  for (const diagnostics::Diagnostic& finding : findings) out += diagnostics::text(finding) + "\n";
  return out;
}

// Lays texts over the disk while it lives.
struct LaidTexts {
  LaidTexts() { base::set_text_overlay(&texts); }
  ~LaidTexts() { base::set_text_overlay(nullptr); }
  LaidTexts(const LaidTexts&) = delete;
  LaidTexts& operator=(const LaidTexts&) = delete;
  base::TextOverlay texts;
};

TEST(WorldCache, GivesTheCheckersFindingsAfterEveryEdit) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  std::filesystem::copy(ORVEL_EXAMPLE_WORLD, dir.path(), std::filesystem::copy_options::recursive);
  const std::string config = dir.at("orvel");
  const std::string cottage = dir.at("world/cottage.vrd");
  const std::string shore = dir.at("story/shore.dlg");
  LaidTexts laid;
  WorldCache cache;
  const struct {
    std::string path;
    std::string added;  // to the file's text on the disk; none lifts what was laid over it
  } edits[] = {
      {cottage, "# Kettle again\nkettel: hot>cold\n"},
      {shore, "# Feed the gul\nA gull.\n"},
      {cottage, "# Unclosed\nkettle: hot & (lamp: lit\n"},
      {shore, "### Below no header\n"},
      {cottage, ""},
      {config, "listed 3\n"},
      {shore, ""},
      {config, ""},
  };
  EXPECT_EQ(lines(check::findings_without_exploration(config)), lines(cache.check(config)));
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.path + " + " + edit.added);
    if (edit.added.empty()) {
      laid.texts.erase(edit.path);
    } else {
      laid.texts[edit.path] =
          std::make_shared<const std::string>(testing_support::read_file(edit.path) + edit.added);
    }
    const std::string findings = lines(cache.check(config));
    EXPECT_EQ(lines(check::findings_without_exploration(config)), findings);
  }
}

TEST(WorldCache, SharesOneLoadUntilAChange) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  const std::string hall = dir.write("defs/hall.vrd", "# Door\ndoor: shut>open\n");
  LaidTexts laid;
  WorldCache cache;
  (void)cache.check(dir.at("orvel"));
  const std::shared_ptr<const LoadedSources> first = cache.loaded(dir.at("orvel"));
  ASSERT_TRUE(first && first->definitions);
  EXPECT_EQ(first, cache.loaded(dir.at("orvel")));
  EXPECT_EQ(1u, first->definitions->system.event_count());

  // A change drops the load; the next request loads the files as they are now.
  laid.texts[hall] =
      std::make_shared<const std::string>("# Door\ndoor: shut>open\n# Bell\nbell: a\n");
  cache.changed();
  const std::shared_ptr<const LoadedSources> second = cache.loaded(dir.at("orvel"));
  ASSERT_TRUE(second && second->definitions);
  EXPECT_EQ(2u, second->definitions->system.event_count());
  EXPECT_EQ(second, cache.loaded(dir.at("orvel")));
  EXPECT_EQ(1u, first->definitions->system.event_count());  // a load once shared stays as it was

  // A configuration that cannot be read has no world.
  cache.changed();
  EXPECT_EQ(nullptr, cache.loaded(dir.at("missing/orvel")));
}

}  // namespace
}  // namespace lsp
