/*
 * Writes small worlds into temporary directories, loads them, and compares what the observers were
 * told with texts spelled out in full. Helpers turn a report into sorted or index-ordered rows of
 * paths relative to the directory, so that one string comparison covers names, files, lines and
 * errors together. The collecting tests call the definition and story loaders directly with a
 * CollectingObserver. The last two tests go through load_world, where the observer's choice to
 * stop or go on decides whether the story is read after failing definitions. A report must outlive
 * its load, since the rows are built from it afterwards.
 */
#include "loading/load_world.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/name_path.h"
#include "testing/testing.h"

namespace loading {
namespace {

using definitions::AspectFileError;
using definitions::DefinitionError;
using definitions::DefinitionErrorKind;
using definitions::load_definitions;
using definitions::LoadedDefinitions;
using story::Dialog;
using story::DialogBlock;
using story::Story;

// The file names relative to `root`, for readable expectations.
std::string relative(const testing_support::TempDir& dir, const std::string& path) {
  // The slash belongs to the tested prefix, so a sibling such as "<root>2/x" is not cut by
  // mistake. A path outside the directory comes back whole.
  return path.starts_with(dir.path() + "/") ? path.substr(dir.path().size() + 1) : path;
}

std::string error_row(const testing_support::TempDir& dir, const definitions::LoadError& error) {
  // Aspect file failures get a row without a line number, as in "aspects.txt: Invalid aspect
  // default: broken line"; definition failures carry one.
  if (const auto* aspects = std::get_if<AspectFileError>(&error)) {
    return relative(dir, aspects->path) + ": " + definitions::describe_in_file(*aspects);
  }
  const auto& definition = std::get<DefinitionError>(error);
  // The line is read from line_error for the Parsing kind alone. Other failures show 0, as a
  // dangling link does in "defs/gone.vrd:0: Path does not exist".
  const std::size_t line =
      definition.kind == DefinitionErrorKind::Parsing ? definition.line_error.line : 0;
  return relative(dir, definition.path) + ":" + std::to_string(line) + ": " +
         definitions::describe_in_file(definition);
}

// Every event as "name@file:line" in index order, then the errors as "file:line: text" sorted.
std::string render(const testing_support::TempDir& dir, const LoadedDefinitions* loaded,
                   const CollectingObserver& report) {
  std::string out;
  // A failed load has no event names to pair with the sources, so such callers pass null and get
  // the error rows alone.
  if (loaded) {
    EXPECT_EQ(loaded->event_names.size(), report.event_sources.size());
    for (std::size_t event = 0; event < loaded->event_names.size(); ++event) {
      // The event index is the common key: it selects the name in the loaded world and the source
      // in the report, whose file number then selects a path in definition_files. With at(), a
      // source that was not recorded throws instead of reading past the end.
      const Source& source = report.event_sources.at(event);
      out += base::join_name_path(loaded->event_names[event]) + "@" +
             relative(dir, report.definition_files.at(source.file)) + ":" +
             std::to_string(source.header_line) + "\n";
    }
  }
  std::vector<std::string> rows;
  for (const definitions::LoadError& error : report.definition_errors)
    rows.push_back(error_row(dir, error));
  std::sort(rows.begin(), rows.end());
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

TEST(CollectingDefinitions, NamesTheHeaderLineOfEveryEvent) {
  testing_support::TempDir dir;
  dir.write("defs/rooms/hall.vrd",
            "door:closed\n"
            "\n"
            "# Door\n"
            "## Open\n"
            "door:closed>open\n"
            "# Empty header\n"
            "# Lamp\n"
            "\n"
            "lamp:off>on\n");
  dir.write("defs/yard.vrd", "# Gate\ngate:shut>open\n");
  CollectingObserver report;
  auto loaded = load_definitions(dir.at("defs"), std::nullopt, report);
  ASSERT_TRUE(loaded);
  std::string expected_hall =
      "rooms/hall@defs/rooms/hall.vrd:0\n"
      "rooms/hall/Door/Open@defs/rooms/hall.vrd:4\n"
      "rooms/hall/Lamp@defs/rooms/hall.vrd:7\n";
  std::string expected_yard = "yard/Gate@defs/yard.vrd:1\n";
  // Events are numbered in the order the files are read, and the test accepts either order of the
  // two. The first file opened tells which half of the expectation comes first.
  const bool hall_first = report.definition_files.at(0).ends_with("hall.vrd");
  EXPECT_EQ(hall_first ? expected_hall + expected_yard : expected_yard + expected_hall,
            render(dir, &*loaded, report));
  // Stopping at the first failure, the same world comes back.
  auto plain = load_definitions(dir.at("defs"), std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->event_names.size(), loaded->event_names.size());
}

// Columns count characters, not bytes: "état" starts at column 3 and "été" at 9. Since é takes two
// bytes in UTF-8, counting bytes would put "été" at 10 and the second "door" at 18 instead of 15.
TEST(CollectingDefinitions, KeepsEveryNameWhenAsked) {
  testing_support::TempDir dir;
  dir.write("defs/hall.vrd", "# Open\ndoor: shut>open\n# Look\n  état: été & door: open\n");
  for (const bool keep : {false, true}) {
    CollectingObserver report;
    report.keep_every_name = keep;
    auto loaded = load_definitions(dir.at("defs"), std::nullopt, report);
    ASSERT_TRUE(loaded);
    std::string out;
    for (const NameUse& use : report.every_name) {
      const definitions::AspectEntry& aspect = loaded->aspect_table.at(use.aspect);
      // kAspectName marks a use of the aspect itself and is no index into value_names, so it is
      // tested before the lookup.
      out += std::to_string(use.at.line) + ":" + std::to_string(use.at.column) + " " + aspect.name +
             (use.value == definitions::kAspectName ? "" : "=" + aspect.value_names.at(use.value)) +
             (use.moved ? " moved" : "") + (use.written ? " written" : "") + "\n";
    }
    EXPECT_EQ(keep ? "2:1 door\n2:7 door=shut moved\n2:12 door=open moved written\n4:3 état\n4:9 "
                     "état=été\n4:15 door\n4:21 door=open\n"
                   : "",
              out);
  }
}

TEST(CollectingDefinitions, TellsTheValuesThatChangesWrite) {
  testing_support::TempDir dir;
  dir.write("defs/hall.vrd", "# Turn\nlamp: off>on;dim;on>off & door: shut>shut\n");
  CollectingObserver report;
  report.keep_every_name = true;
  ASSERT_TRUE(load_definitions(dir.at("defs"), std::nullopt, report));
  std::string written;
  // Written is tested first because a written value is marked moved as well; the other way round,
  // no "w" would appear. In "shut>shut" both names have the same value index, so the "m" and "w"
  // there come from their places around ">".
  for (const NameUse& use : report.every_name) written += use.written ? "w" : use.moved ? "m" : "-";
  // lamp, off>on, dim, on>off, door, shut>shut
  EXPECT_EQ("-mw-mw-mw", written);
}

TEST(CollectingDefinitions, GoesOnAfterAFailingFileAndKeepsTheFirstErrorOfEach) {
  testing_support::TempDir dir;
  dir.write("aspects.txt", "light: off\nbroken line\ndoor: shut\n");
  dir.write("defs/a.vrd", "# A\nlight:off>on\n");
  dir.write("defs/b.vrd", "# B\n(light:on\n# C\ndoor:shut & )\n");
  // The conflict fails an event that the event system already holds; the files after it still
  // load, their events at their own indices.
  dir.write("defs/c.vrd", "# Toggle\nx:a>b\n\nx:c>b\n# After\nx:b>a\n");
  dir.write("defs/d/e.vrd", "# Bad/name\n");
  dir.write("defs/f.vrd", "# F\nz:1>2\n");
  // The link's target does not exist, so the file fails without being opened. It has an error row
  // but no place in definition_files.
  ASSERT_EQ(0, ::symlink(dir.at("nowhere").c_str(), dir.at("defs/gone.vrd").c_str()));
  CollectingObserver report;
  auto loaded = load_definitions(dir.at("defs"), dir.at("aspects.txt"), report);
  ASSERT_FALSE(loaded);
  // The load still fails with its first error, which the report holds first.
  EXPECT_EQ(definitions::describe(report.definition_errors.front()),
            definitions::describe(loaded.error()));
  EXPECT_EQ(
      "aspects.txt: Invalid aspect default: broken line\n"
      "defs/b.vrd:2: Parsing expression failed: No matching closing bracket\n"
      "defs/c.vrd:2: Encountered conflicting conditions: Conflicting changes might cause "
      "ambiguous behavior\n"
      "defs/d/e.vrd:1: Invalid character '/' in event name\n"
      "defs/gone.vrd:0: Path does not exist\n",
      render(dir, nullptr, report));
  EXPECT_EQ(
      5u, report.definition_files.size());  // a, b, c, d/e and f; the aspect file is not among them
  // "After" follows the conflict in c.vrd and gets no index, because the failure ended that file.
  // Neither do B and C, whose file failed on its first condition.
  EXPECT_EQ(3u, report.event_sources.size());  // A, the failed Toggle and F
}

TEST(CollectingDefinitions, DescribesFailuresBelowTheFileLevel) {
  testing_support::TempDir dir;
  const std::string single = dir.write("one.vrd", "no colon here\n");
  CollectingObserver report;
  // Both paths fail in one load: going on after the missing aspect file still reaches the single
  // definition file. Its text above any header is read as aspect defaults, hence the error about a
  // default rather than a condition.
  EXPECT_FALSE(load_definitions(single, dir.at("missing.txt"), report));
  EXPECT_EQ(
      "missing.txt: Failed to open vornet aspect file\n"
      "one.vrd:1: Invalid aspect default: no colon here\n",
      render(dir, nullptr, report));
}

// Every dialog as "name@file:line" and every error as "file:line: text", sorted, one per line.
std::string render_story(const testing_support::TempDir& dir, const CollectingObserver& report) {
  std::vector<std::string> rows;
  for (const DialogSource& dialog : report.dialogs) {
    // The stored path is a node of the report's own name tree, so it can be turned into a name
    // even when the load failed and there is no story to ask.
    rows.push_back(base::join_name_path(report.dialog_names.path(dialog.path)) + "@" +
                   relative(dir, report.story_files.at(dialog.source.file)) + ":" +
                   std::to_string(dialog.source.header_line));
  }
  for (const story::StoryError& error : report.story_errors) {
    rows.push_back(relative(dir, error.path) + ":" + std::to_string(error.line) + ": " +
                   story::describe_in_file(error));
  }
  // Dialogs and errors are sorted together by byte value. A nested dialog therefore comes before
  // its parent: "Enter/Quietly@" precedes "Enter@", as "/" is lower than "@".
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

// The story at `path` as the checker loads it: every failing file is noted and passed over.
struct Collected {
  CollectingObserver report;
  std::expected<Story, story::StoryError> story;
};

Collected collect_story(const std::string& path) {
  Collected out{{}, Story()};
  // The empty story set above merely fills the field until this assignment. The report is filled
  // in place during the same call, so both halves describe one load.
  out.story = story::load_story(path, out.report);
  return out;
}

// One line per dialog, sorted by name path, with the dialog's blocks.
std::string dump(const Story& story) {
  // Rows have the form name={speaker|line|line}, with one pair of braces per block, so a change in
  // how lines are grouped into blocks shows up as well as a change of text.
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

TEST(CollectingStory, LoadsTheStoryOfThePlayerAndKeepsWhereEachDialogStands) {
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
  // The directory "act.1" contributes "act" to the name path: the part from the dot on is dropped,
  // as the file's ending is. The dialog has no header, so its line is 0.
  dir.write("story/act.1/x.dlg", "In act one.");
  dir.write("story/notes.txt", "Alice: not a dialog");
  // Neither this file nor notes.txt ends in .dlg, so they must give no dialog and no error.
  dir.write("story/events.vrd", "## broken");
  const Collected collected = collect_story(dir.at("story"));
  const CollectingObserver& report = collected.report;
  EXPECT_EQ(
      "act/x@story/act.1/x.dlg:0\n"
      "act1/intro/Enter/Quietly@story/act1/intro.dlg:5\n"
      "act1/intro/Enter@story/act1/intro.dlg:3\n"
      "act1/intro/Leave@story/act1/intro.dlg:8\n"
      "act1/intro@story/act1/intro.dlg:0\n",
      render_story(dir, report));
  auto loaded = story::load_story(dir.at("story"));
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(collected.story);
  // Collecting must not alter what is loaded: the story has to equal the one loaded without an
  // observer, block for block.
  EXPECT_EQ(dump(*loaded), dump(*collected.story));
  EXPECT_TRUE(report.unreadable_entries.empty());
  EXPECT_TRUE(report.story_errors.empty());
}

TEST(CollectingStory, KeepsTheFirstFailureOfEveryFileAndGoesOn) {
  testing_support::TempDir dir;
  dir.write("story/a.dlg", "# fine\nFine.");
  dir.write("story/b/c.dlg", "# top\nText.\n### too deep\n   - odd");
  dir.write("story/b/d.dlg", "# x\n- a!:\n  - b! value\n");
  dir.write("story/e.dlg", "# x\nGood line.\nBad \xFF line.\n");
  ASSERT_EQ(0, ::symlink(dir.at("nowhere.dlg").c_str(), dir.at("story/gone.dlg").c_str()));
  const Collected collected = collect_story(dir.at("story"));
  EXPECT_EQ(
      "a/fine@story/a.dlg:1\n"
      "story/b/c.dlg:3: Subheader found without a matching header\n"
      "story/b/d.dlg:3: Default parameters cannot have a value supplied\n"
      "story/e.dlg:3: stream did not contain valid UTF-8\n"
      "story/gone.dlg:0: No such file or directory\n",
      render_story(dir, collected.report));
  // The failing files give no dialog at all, not even the ones before their failure; the load
  // itself fails with the first failure.
  ASSERT_FALSE(collected.story);
  EXPECT_EQ(story::describe(collected.report.story_errors.front()),
            story::describe(collected.story.error()));
}

TEST(CollectingStory, SingleFileAndMissingPaths) {
  testing_support::TempDir dir;
  const std::string file = dir.write("intro.dlg", "Before.\n# x\nUnder x.\n# x\nAgain.");
  EXPECT_EQ("@intro.dlg:0\nx@intro.dlg:2\nx@intro.dlg:4\n",
            render_story(dir, collect_story(file).report));
  // The ending decides what a missing path means: without .dlg nothing is reported, while with it
  // the path counts as a file that could not be opened.
  EXPECT_EQ("", render_story(dir, collect_story(dir.at("missing")).report));
  EXPECT_EQ("missing.dlg:0: No such file or directory\n",
            render_story(dir, collect_story(dir.at("missing.dlg")).report));
}

TEST(LoadWorld, StopsAtTheFirstFailureWithTheLoadersText) {
  testing_support::TempDir dir;
  dir.write("good/defs.vrd", "# Door\ndoor:shut>open\n");
  dir.write("good/story.dlg", "# Door\nOpen it.\n");
  dir.write("bad/defs.vrd", "# Door\n(door:shut\n");
  dir.write("bad/story.dlg", "# Door\n- a! b\n");
  const struct {
    std::string vornet, story, outcome;
  } cases[] = {
      {"good/defs.vrd", "good/story.dlg", "1 events, 1 dialogs"},
      {"bad/defs.vrd", "bad/story.dlg",
       "Vornet parsing error: Error parsing \"bad/defs.vrd\": Parsing error: Line 2: Parsing "
       "expression failed: No matching closing bracket"},
      {"good/defs.vrd", "bad/story.dlg",
       "Dialog parsing error: Default parameters cannot have a value supplied"},
  };
  testing_support::WorkingDirectoryGuard guard;
  // Running inside the directory lets the cases use relative paths, so the expected message can
  // quote "bad/defs.vrd" without the temporary directory's name.
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vornet + " " + c.story);
    // The observer keeps a plain pointer to this stream, so the stream is declared first and
    // closed after the observer is gone.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> warnings(std::tmpfile(), &std::fclose);
    StopAtFirstFailure observer(warnings.get());
    auto world = whole(load_world(WorldPaths{.vornet = c.vornet,
                                             .story = c.story,
                                             .aspects = {},
                                             .save = {},
                                             .changed_to = {},
                                             .other_keys = {},
                                             .key_lines = {}},
                                  observer));
    EXPECT_EQ(c.outcome, world ? std::to_string(world->definitions.system.event_count()) +
                                     " events, " + std::to_string(world->story.size()) + " dialogs"
                               : describe(world.error()));
  }
}

TEST(LoadWorld, ReadsTheStoryAfterFailingDefinitionsOnlyForAnObserverThatGoesOn) {
  testing_support::TempDir dir;
  dir.write("defs.vrd", "# Door\n(door:shut\n");
  dir.write("story.dlg", "# Door\nOpen it.\n");
  const WorldPaths paths{.vornet = dir.at("defs.vrd"),
                         .story = dir.at("story.dlg"),
                         .aspects = {},
                         .save = {},
                         .changed_to = {},
                         .other_keys = {},
                         .key_lines = {}};
  // One thread reads the files in turn, while four may read the story before the definitions have
  // failed. The results must not show the difference.
  for (const std::size_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    CollectingObserver collecting;
    WorldLoad collected = load_world(paths, collecting, threads);
    EXPECT_FALSE(collected.definitions);
    // Two layers are checked: the optional says that the story was read at all, the expected
    // inside it that it loaded.
    ASSERT_TRUE(collected.story && *collected.story);
    EXPECT_EQ(1u, (*collected.story)->size());
    EXPECT_EQ(std::vector<std::string>{dir.at("story.dlg")}, collecting.story_files);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> warnings(std::tmpfile(), &std::fclose);
    StopAtFirstFailure stopping(warnings.get());
    WorldLoad stopped = load_world(paths, stopping, threads);
    EXPECT_FALSE(stopped.definitions);
    // This tests the optional alone: the story must be absent, not present with an error.
    EXPECT_FALSE(stopped.story);
  }
}

}  // namespace
}  // namespace loading
