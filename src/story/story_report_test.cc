/*
 * Checks the report on a whole story tree: which dialogs it holds, where each stood and which
 * failure each broken file gives. Every test builds files in a temporary directory, runs
 * load_story_report on a path in it and compares the sorted text from render. The dump of the
 * story itself is compared as well, to show that it agrees with load_story and leaves out failing
 * files.
 */
#include "story/story_report.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "testing/testing.h"

namespace story {
namespace {

// The file names relative to `root`, for readable expectations.
std::string relative(const testing_support::TempDir& dir, const std::string& path) {
  // The slash belongs to the comparison, so a sibling directory whose name merely begins like the
  // root is not cut; a path outside the root stays whole.
  return path.starts_with(dir.path() + "/") ? path.substr(dir.path().size() + 1) : path;
}

// Every dialog as "name@file:line" and every error as "file:line: text", sorted, one per line.
std::string render(const testing_support::TempDir& dir, const StoryReport& report) {
  std::vector<std::string> rows;
  for (const DialogSource& dialog : report.dialogs) {
    rows.push_back(base::join_name_path(report.story.names().path(dialog.path)) + "@" +
                   relative(dir, report.files.at(dialog.file)) + ":" +
                   std::to_string(dialog.header_line));
  }
  for (const StoryFileError& error : report.errors) {
    rows.push_back(relative(dir, error.path) + ":" + std::to_string(error.line) + ": " +
                   describe_in_file(error.error));
  }
  // Sorting makes the order of the walk irrelevant. "/" sorts before "@", which puts the row of
  // act1/intro/Enter ahead of the row of act1/intro.
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

// One line per dialog, sorted by name path, with the dialog's blocks.
std::string dump(const Story& story) {
  std::vector<std::string> rows;
  for (const auto& [path, dialog] : story.dialogs()) {
    std::string row = base::join_name_path(path) + "=";
    for (const DialogBlock& block : dialog.blocks) {
      row += "{" + block.speaker;
      for (const std::string& line : block.lines) row += "|" + line;
      row += "}";
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

TEST(LoadStoryReport, HoldsTheStoryOfLoadStoryAndWhereEachDialogStands) {
  testing_support::TempDir dir;
  dir.write("story/act1/intro.dlg",
            "Narrator: The hall is dark.\n"
            "\n"
            "# Enter\n"
            "Guard: Halt!\n"
            "## Quietly\n"
            "You walk past.\n"
            "# Empty\n"
            "# Leave\n"
            "\n"
            "Bye.\n");
  dir.write("story/act.1/x.dlg", "In act one.");
  dir.write("story/notes.txt", "Alice: not a dialog");
  dir.write("story/events.vrd", "## broken");
  const StoryReport report = load_story_report(dir.at("story"));
  EXPECT_EQ(
      "act/x@story/act.1/x.dlg:0\n"
      "act1/intro/Enter/Quietly@story/act1/intro.dlg:5\n"
      "act1/intro/Enter@story/act1/intro.dlg:3\n"
      "act1/intro/Leave@story/act1/intro.dlg:8\n"
      "act1/intro@story/act1/intro.dlg:0\n",
      render(dir, report));
  // Both dumps are sorted, so a different storage order in the two stories cannot make them
  // differ.
  auto loaded = load_story(dir.at("story"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(dump(*loaded), dump(report.story));
  EXPECT_TRUE(report.unreadable_entries.empty());
}

TEST(LoadStoryReport, ReportsTheFirstFailureOfEveryFileAndKeepsTheOthers) {
  testing_support::TempDir dir;
  dir.write("story/a.dlg", "# fine\nFine.");
  dir.write("story/b/c.dlg", "# top\nText.\n### too deep\n   - odd");
  dir.write("story/b/d.dlg", "# x\n- a!:\n  - b! value\n");
  dir.write("story/e.dlg", "# x\nGood line.\nBad \xFF line.\n");
  ASSERT_EQ(0, ::symlink(dir.at("nowhere.dlg").c_str(), dir.at("story/gone.dlg").c_str()));
  const StoryReport report = load_story_report(dir.at("story"));
  EXPECT_EQ(
      "a/fine@story/a.dlg:1\n"
      "story/b/c.dlg:3: Subheader found without a matching header\n"
      "story/b/d.dlg:3: Default parameters cannot have a value supplied\n"
      "story/e.dlg:3: stream did not contain valid UTF-8\n"
      "story/gone.dlg:0: No such file or directory\n",
      render(dir, report));
  // The failing files give no dialog at all, not even the ones before their failure.
  EXPECT_EQ("a/fine={|Fine.}\n", dump(report.story));
}

TEST(LoadStoryReport, SingleFileAndMissingPaths) {
  testing_support::TempDir dir;
  const std::string file = dir.write("intro.dlg", "Before.\n# x\nUnder x.\n# x\nAgain.");
  EXPECT_EQ("@intro.dlg:0\nx@intro.dlg:2\nx@intro.dlg:4\n", render(dir, load_story_report(file)));
  // A missing path without the .dlg ending gives an empty report; with the ending it is opened as
  // a story file and the failure is recorded.
  EXPECT_EQ("", render(dir, load_story_report(dir.at("missing"))));
  EXPECT_EQ("missing.dlg:0: No such file or directory\n",
            render(dir, load_story_report(dir.at("missing.dlg"))));
}

}  // namespace
}  // namespace story
