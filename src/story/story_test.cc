/*
 * Checks loading a whole story from a directory tree or a single file, and the operations on the
 * loaded story. Most tests build a small tree in a temporary directory, load it and compare one
 * string that holds the sorted dialogs or the error, followed by any warnings. Together they pin
 * down how names are formed, which entries are passed over, the order of reading and which of two
 * equal names survives. The last two tests work on the Story object directly.
 */
#include "story/story.h"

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

// The blank line and the "- mood angry" line leave no trace in the rendered dialogs; the latter
// does not even split the dialog under Enter.
constexpr std::string_view kHall =
    "Narrator: The hall is dark.\n"
    "\n"
    "# Enter\n"
    "Guard: Halt!\n"
    "Who goes there?\n"
    "- mood angry\n"
    "Me: A friend.\n"
    "## Quietly\n"
    "You walk past.\n";

// One line per dialog, sorted by name path: "act1/intro={Narrator|The hall is dark.}".
std::string dump(const Story& story) {
  // Rows are collected and sorted so that the expected text does not depend on the order in which
  // dialogs() yields them.
  std::vector<std::pair<base::NamePath, std::string>> rows;
  for (const auto& [path, dialog] : story.dialogs()) {
    std::string text;
    for (const DialogBlock& block : dialog.blocks) {
      text += "{" + block.speaker;
      for (const std::string& line : block.lines) text += "|" + line;
      text += "}";
    }
    rows.emplace_back(path, std::move(text));
  }
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const auto& [path, text] : rows) out += base::join_name_path(path) + "=" + text + "\n";
  return out;
}

// Loads a story and renders it, or the error; warnings written while loading come after "warn:".
std::string outcome(const std::string& path) {
  // Loading writes its warnings to this temporary file, which is closed, and thereby deleted, on
  // return. As warnings become part of the outcome, an expected text without "warn:" also asserts
  // that the load was silent.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> warnings(std::tmpfile(), &std::fclose);
  auto story = load_story(path, warnings.get());
  std::string out = story ? dump(*story) : "error: " + describe(story.error());
  // Besides going back to the start, this is the repositioning that C requires between writing to
  // a stream and reading from it.
  std::rewind(warnings.get());
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, warnings.get()) != nullptr)
    out += "warn: " + std::string(buffer);
  return out;
}

TEST(LoadStory, NamesDialogsByDirectoriesStemsAndHeaders) {
  testing_support::TempDir dir;
  dir.write("story/act1/intro.dlg", kHall);
  // Directories lose their extension just as files do, so act.1 becomes act; only the last dot
  // counts, so a.b.dlg becomes a.b.
  dir.write("story/act.1/x.dlg", "In act one.");
  dir.write("story/a.b.dlg", "Dotted stem.");
  dir.write("story/deep/er/est.dlg", "# h\nDeep.");
  dir.mkdir("story/empty");
  // Not story files: other extensions, a name that is only an extension, the wrong case.
  dir.write("story/notes.txt", "Alice: not a dialog");
  dir.write("story/events.vrd", "# Enter\nhall:dark>lit\n## ## broken");
  // A subheader without a header would fail the whole load if this file were read, so a plain
  // outcome proves that it was skipped. The same goes for the two files below.
  dir.write("story/.dlg", "## broken");
  dir.write("story/intro.DLG", "## broken");
  dir.write("story/dlg", "## broken");
  EXPECT_EQ(
      "a.b={|Dotted stem.}\n"
      "act/x={|In act one.}\n"
      "act1/intro={Narrator|The hall is dark.}\n"
      "act1/intro/Enter={Guard|Halt!|Who goes there?}{Me|A friend.}\n"
      "act1/intro/Enter/Quietly={|You walk past.}\n"
      "deep/er/est/h={|Deep.}\n",
      outcome(dir.at("story")));
}

// A file given directly adds no stem, so text before the first header has the empty path and
// renders as "=". The second "# x" replaces the first.
TEST(LoadStory, SingleFileHasTheHeaderPathsAlone) {
  testing_support::TempDir dir;
  const std::string file = dir.write("intro.dlg", "Before any header.\n# x\nUnder x.\n# x\nAgain.");
  EXPECT_EQ("={|Before any header.}\nx={|Again.}\n", outcome(file));
}

TEST(LoadStory, NothingToReadGivesAnEmptyStory) {
  testing_support::TempDir dir;
  dir.mkdir("empty");
  dir.write("other/notes.txt", "Alice: hi");
  EXPECT_EQ("", outcome(dir.at("empty")));
  EXPECT_EQ("", outcome(dir.at("other")));
  // A path that cannot be listed is treated as a file, and without the dlg extension it is
  // ignored, not reported. Below, missing.dlg passes the extension test, so there the failed open
  // is an error.
  EXPECT_EQ("", outcome(dir.at("missing")));
  EXPECT_EQ("", outcome(dir.write("single.txt", "Alice: hi")));
  EXPECT_EQ("error: Error while opening story file " + dir.at("missing.dlg") +
                ": No such file or directory",
            outcome(dir.at("missing.dlg")));
}

TEST(LoadStory, AnyFailingFileFailsTheLoad) {
  testing_support::TempDir dir;
  dir.write("story/a.dlg", "Fine.");
  dir.write("story/b/c.dlg", "# ok\nFine.");
  // "###" needs two open headers and only "# top" is open. The error ends the walk, and the good
  // dialogs read before it are not returned.
  dir.write("story/b/d/e.dlg", "Fine.\n# top\n### too deep");
  dir.write("story/z.dlg", "Fine.");
  EXPECT_EQ("error: Subheader found without a matching header", outcome(dir.at("story")));
}

TEST(LoadStory, EntriesAreReadInByteOrderAndTheLaterOfTwoEqualNamePathsWins) {
  // Two sources collide when stems and headers build the same path: header x in intro.dlg and the
  // file intro/x.dlg both give intro/x. Byte order then decides: 'B' (0x42) comes before 'a'
  // (0x61), and 'z' (0x7A) before 0xC3.
  const struct {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;  // created in this order
    std::string outcome;
  } cases[] = {
      // "intro" sorts before "intro.dlg", so the file is read last whichever came first.
      {"file created first",
       {{"intro.dlg", "# x\nFrom the file."}, {"intro/x.dlg", "From the directory."}},
       "intro/x={|From the file.}\n"},
      {"directory created first",
       {{"intro/x.dlg", "From the directory."}, {"intro.dlg", "# x\nFrom the file."}},
       "intro/x={|From the file.}\n"},
      // Both directories give the name "act": capitals sort before small letters, and those
      // before non-ASCII, so the later one wins.
      {"capitals before small letters",
       {{"act.a/x.dlg", "small"}, {"act.B/x.dlg", "capital"}},
       "act/x={|small}\n"},
      {"small letters before non-ASCII",
       {{"act.\xC3\xA9/x.dlg", "accented"}, {"act.z/x.dlg", "plain"}},
       "act/x={|accented}\n"},
      {"the first broken file in byte order is the one reported",
       {{"b.dlg", "## b"}, {"a.dlg", "- a! x"}},
       "error: Default parameters cannot have a value supplied"},
  };
  // Creation order runs against byte order in several cases, so a walk that trusted the order of
  // the directory listing would fail here. In the last one a.dlg is created second but read first,
  // and its error stops the walk before b.dlg.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    for (const auto& [path, contents] : c.files) dir.write("story/" + path, contents);
    EXPECT_EQ(c.outcome, outcome(dir.at("story")));
  }
}

TEST(LoadStory, OneNameDefinedTwiceInAFileKeepsTheLaterDialog) {
  testing_support::TempDir dir;
  dir.write("story/a.dlg", "# x\nFirst.\n# x\nSecond.");
  EXPECT_EQ("a/x={|Second.}\n", outcome(dir.at("story")));
}

TEST(LoadStory, LinksAreFollowedButNeverBackIntoTheirOwnAncestors) {
  testing_support::TempDir dir;
  dir.write("story/act/intro.dlg", "Hello.");
  // loop points to its own ancestor and would make the walk endless if followed. alias points to a
  // sibling that is not on the path being walked, so its dialogs load a second time under another
  // name.
  ASSERT_EQ(0, ::symlink(dir.at("story").c_str(), dir.at("story/act/loop").c_str()));
  ASSERT_EQ(0, ::symlink(dir.at("story/act").c_str(), dir.at("story/alias").c_str()));
  // alias/loop leads back to the story directory, which is on the walk's path there too.
  EXPECT_EQ("act/intro={|Hello.}\nalias/intro={|Hello.}\n", outcome(dir.at("story")));
}

TEST(LoadStory, EntriesWhoseStemIsNotUtf8AreSkippedSilently) {
  testing_support::TempDir dir;
  dir.write("story/ok.dlg", "Fine.");
  // The bytes \xFF, \xFE and \xFD never occur in UTF-8. They cover a file, a directory whose inner
  // file has a valid name, and a directory that itself ends in .dlg; skipping a directory skips
  // all below it, so the broken file inside raises no error.
  dir.write("story/\xFF.dlg", "Never read.");
  dir.write("story/\xFE/inner.dlg", "Never read.");
  dir.write("story/\xFD.dlg/bad.dlg", "## broken");
  EXPECT_EQ("ok={|Fine.}\n", outcome(dir.at("story")));
}

TEST(Story, TakeDialogRemovesIt) {
  testing_support::TempDir dir;
  auto story = load_story(dir.write("s.dlg", "# a\nAlice: hi\n# b\nBye."));
  ASSERT_TRUE(story);
  EXPECT_EQ(2u, story->size());
  auto taken = story->take_dialog({"a"});
  ASSERT_TRUE(taken);
  EXPECT_EQ((Dialog{{DialogBlock{"Alice", {"hi"}}}}), *taken);
  EXPECT_FALSE(story->take_dialog({"a"}));
  // The story was loaded from a single file, so its stem s is not part of any path.
  EXPECT_FALSE(story->take_dialog({"s", "b"}));
  EXPECT_EQ(1u, story->size());
  // b is still present, so this add replaces its dialog and does not append to it.
  story->add({"b"}, Dialog{{DialogBlock{"", {"Replaced."}}}});
  EXPECT_EQ("b={|Replaced.}\n", dump(*story));
}

TEST(Story, TellsADialogsFirstLineWithoutTakingIt) {
  testing_support::TempDir dir;
  auto story = load_story(dir.write("s.dlg", "# a\n\nAlice: hi\nthere\n# b\nBye.\n# c\nAlice:\n"));
  ASSERT_TRUE(story);
  // Keeps two absences apart: "no node" means that the name is unknown to the tree, "none" that
  // the name exists but has no first line to tell.
  const auto line = [&story](const base::NamePath& path) -> std::string {
    const auto node = story->names().find_path(path);
    if (!node) return "no node";
    const auto first = story->first_line(*node);
    return first ? std::string(first->speaker) + "|" + std::string(first->line) : "none";
  };
  EXPECT_EQ("Alice|hi", line({"a"}));
  EXPECT_EQ("|Bye.", line({"b"}));
  EXPECT_EQ("none", line({"c"}));  // a speaker without a line
  EXPECT_EQ(3u, story->size());
  ASSERT_TRUE(story->take_dialog({"a"}));
  // Taking the dialog leaves its name in the tree, so the lookup still succeeds and the answer is
  // "none", not "no node".
  EXPECT_EQ("none", line({"a"}));
}

}  // namespace
}  // namespace story
